#pragma once
// AndroidJavaObject: the engine's handle of a Java object that came from the
// Java side (an argument of a proxy call that is not a string).
//
//   void OnCreated(const AndroidJavaObject& obj) {
//     Log::Info(obj.ToString());   // "AndroidJavaObject(com.example.Account)"
//   }
//
// Text form: ToString() is the handle's own text, "AndroidJavaObject(<class>)"
// with the Java object's fully qualified class name as Class.getName() gives
// it, or "AndroidJavaObject(null)" for a null handle. It never asks the Java
// object for its contents (its toString() is not called), needs no JNI call and
// works on any thread.
//
// Ownership: a non-null handle holds a JNI global reference; copies share it and
// the last copy to go deletes it, on whatever thread that is (a thread that is
// not attached to the JVM is attached for the moment it takes). Handles must be
// gone before the JVM is destroyed. The raw reference is reached through
// AndroidJni (bridge/android_jni.h), which exists only in builds with JNI;
// without a JVM every handle is null.
//
// Threads: a handle is an immutable value and may be copied and read from any
// thread.

#include <memory>
#include <string>

class AndroidJavaObject {
 public:
  // The null handle (a Java null).
  AndroidJavaObject() noexcept = default;

  [[nodiscard]] bool IsNull() const noexcept { return m_Ref == nullptr; }
  // Fully qualified Java class name; empty for a null handle.
  [[nodiscard]] const std::string& ClassName() const noexcept { return m_ClassName; }
  [[nodiscard]] std::string ToString() const;

 private:
  friend class AndroidJni;
  struct Ref;  // the global reference; defined with the JNI code

  std::shared_ptr<const Ref> m_Ref;
  std::string m_ClassName;
};
