package com.bramlet.mylibrary;

/**
 * What the Android side of the app reports to the game. The shell implements it
 * in C++; the Android side receives an instance and calls it from any thread.
 */
public interface IAndroidCallbackListener {
    void DebugLog(String msg);

    void OnBroadcast(String msg);

    void OnCreated(Object msg);

    void OnAuthSuccess(String msg);

    void OnDeletedLive(String msg);
}
