package com.bramlet.bridgetest;

import com.bramlet.mylibrary.IAndroidCallbackListener;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;

/** Plays the Android side: calls a listener it was handed, as app code would. */
public final class CallbackDriver {
    /** The object last passed to OnCreated, for the test to compare handles with. */
    public static Object lastCreated;

    private CallbackDriver() {}

    public static void callAll(IAndroidCallbackListener listener) {
        listener.DebugLog("debug \u2713 \uD83D\uDE00");
        listener.OnBroadcast("broadcast \u6587\u672C");
        lastCreated = new StringBuilder("contents that must not be logged");
        listener.OnCreated(lastCreated);
        listener.OnAuthSuccess("auth");
        listener.OnDeletedLive("live");
    }

    /** Calls OnBroadcast from a new thread named "callback-worker" and waits for it. */
    public static void broadcastFromWorker(IAndroidCallbackListener listener, String msg) throws Throwable {
        Throwable[] failure = new Throwable[1];
        Thread worker = new Thread(() -> {
            try {
                listener.OnBroadcast(msg);
            } catch (Throwable t) {
                failure[0] = t;
            }
        }, "callback-worker");
        worker.start();
        worker.join();
        if (failure[0] != null) {
            throw failure[0];
        }
    }

    /**
     * Calls the interface method {@code name} of {@code target} with {@code arg}
     * (no argument for a method without parameters) and returns "ok" or the
     * exception that the call threw, as its toString().
     */
    public static String call(Object target, String name, Object arg) throws Exception {
        for (Class<?> iface : target.getClass().getInterfaces()) {
            for (Method m : iface.getMethods()) {
                if (!m.getName().equals(name)) {
                    continue;
                }
                try {
                    if (m.getParameterCount() == 0) {
                        m.invoke(target);
                    } else {
                        m.invoke(target, arg);
                    }
                    return "ok";
                } catch (InvocationTargetException e) {
                    return e.getCause().toString();
                }
            }
        }
        throw new NoSuchMethodException(name);
    }
}
