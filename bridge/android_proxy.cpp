/*
 * Dispatches calls by method name. RegisterMethod fills m_Methods from a derived constructor;
 * Invoke looks up the entry, checks the argument count and runs the stored callable, which unpacks
 * each std::any and comes back to ThrowBadArgument on a mismatch.
 */
#include "bridge/android_proxy.h"

#include <typeinfo>

AndroidProxy::AndroidProxy(std::string javaInterface) : m_JavaInterface(std::move(javaInterface)) {}

// Out of line: m_Java's deleter (with the JNI code) detaches the Java proxy.
AndroidProxy::~AndroidProxy() = default;

void AndroidProxy::Invoke(std::string_view methodName, const ProxyArgs& args) {
  auto it = m_Methods.find(methodName);
  if (it == m_Methods.end()) {
    throw AndroidProxyError(m_JavaInterface + ": no method \"" + std::string(methodName) + "\"");
  }
  const Method& method = it->second;
  // Must precede Call: the unpacking reads args[index] without a bounds check, one slot per
  // parameter.
  if (args.size() != method.Arity) {
    throw AndroidProxyError(m_JavaInterface + "." + std::string(methodName) + ": takes " +
                            std::to_string(method.Arity) + " argument(s), got " + std::to_string(args.size()));
  }
  method.Call(*this, methodName, args);
}

bool AndroidProxy::HasMethod(std::string_view methodName) const {
  return m_Methods.find(methodName) != m_Methods.end();
}

// Must not return, since Argument has no value to give after it. The index is zero-based but
// reported from one: index 0 reads "argument 1".
void AndroidProxy::ThrowBadArgument(std::string_view methodName, std::size_t index, const std::any& slot,
                                    const std::string& expected) const {
  std::string got;
  if (!slot.has_value()) got = "null";
  else if (slot.type() == typeid(std::string)) got = "a string";
  else if (slot.type() == typeid(AndroidJavaObject)) got = "a Java object";
  else got = slot.type().name();
  throw AndroidProxyError(m_JavaInterface + "." + std::string(methodName) + ": argument " + std::to_string(index + 1) +
                          " is " + got + ", expected " + expected);
}
