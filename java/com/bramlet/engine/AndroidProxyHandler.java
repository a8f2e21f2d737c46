package com.bramlet.engine;

import java.lang.reflect.InvocationHandler;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;

/**
 * The Java half of the engine's AndroidProxy: a dynamic proxy implementing a Java
 * interface whose calls go to a C++ object by method name.
 *
 * <p>Created from C++ through {@link #bind}. Each call runs the native method on
 * the calling thread. Once the C++ object is gone ({@link #detach}), calls throw
 * IllegalStateException. java.lang.Object's methods are answered here and never
 * reach C++: equality and hash are the proxy's identity.
 */
public final class AndroidProxyHandler implements InvocationHandler {
    private final String interfaceName;
    private final Object proxy;
    // 0 once the C++ object is gone; volatile so that other threads see it.
    private volatile long nativeObject;

    private AndroidProxyHandler(long nativeObject, Class<?> iface) {
        this.nativeObject = nativeObject;
        this.interfaceName = iface.getName();
        this.proxy = Proxy.newProxyInstance(iface.getClassLoader(), new Class<?>[] {iface}, this);
    }

    /** Binds the C++ object at {@code nativeObject} to the interface named {@code interfaceName}. */
    public static AndroidProxyHandler bind(long nativeObject, String interfaceName) throws ClassNotFoundException {
        Class<?> iface = Class.forName(interfaceName, true, AndroidProxyHandler.class.getClassLoader());
        if (!iface.isInterface()) {
            throw new IllegalArgumentException(interfaceName + " is not an interface");
        }
        for (Method m : iface.getMethods()) {
            if (m.getReturnType() != void.class) {
                throw new IllegalArgumentException(interfaceName + "." + m.getName()
                        + " returns " + m.getReturnType().getName() + "; a native proxy's methods return void");
            }
        }
        return new AndroidProxyHandler(nativeObject, iface);
    }

    public Object getProxy() {
        return proxy;
    }

    /** Called when the C++ object is destroyed. */
    public void detach() {
        nativeObject = 0;
    }

    @Override
    public Object invoke(Object self, Method method, Object[] args) {
        if (method.getDeclaringClass() == Object.class) {
            switch (method.getName()) {
                case "equals":
                    return self == args[0];
                case "hashCode":
                    return System.identityHashCode(self);
                default:
                    return interfaceName + "@" + Integer.toHexString(System.identityHashCode(self));
            }
        }
        long target = nativeObject;
        if (target == 0) {
            throw new IllegalStateException(interfaceName + "." + method.getName()
                    + ": the native object behind this proxy has been destroyed");
        }
        Object[] values = args == null ? new Object[0] : args;
        Class<?>[] types = method.getParameterTypes();
        boolean[] asText = new boolean[values.length];
        for (int i = 0; i < values.length; i++) {
            asText[i] = types[i] == String.class;
        }
        nativeInvoke(target, method.getName(), values, asText);
        return null;
    }

    private static native void nativeInvoke(long nativeObject, String method, Object[] args, boolean[] asText);
}
