/*
 * Builds a handle's text from its stored class name alone.
 */
#include "bridge/android_java_object.h"

std::string AndroidJavaObject::ToString() const {
  return IsNull() ? std::string("AndroidJavaObject(null)") : "AndroidJavaObject(" + m_ClassName + ")";
}
