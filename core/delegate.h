#pragma once
// Delegate<R(Args...)>: a callable that knows who it is.
//
// std::function can call anything but cannot tell whether two of them are "the
// same handler", which is what unsubscribing needs. A Delegate carries an
// identity next to the call, and == compares identities:
//
//   void OnEvent(std::vector<std::any>&);                 // free function
//   Delegate<void(std::vector<std::any>&)> a(&OnEvent);
//   Delegate<void(std::vector<std::any>&)> b(&ui, &Ui::OnEvent);  // member of an object
//   Delegate<void(std::vector<std::any>&)> c([&](auto& objs) { ... });
//   a == Delegate<void(std::vector<std::any>&)>(&OnEvent);  // true
//
// Identity rules:
//   - Free function: the function. Two delegates of the same function are equal.
//   - Member function: the object's address, the member function and its type.
//     Delegate(&ui, &Ui::OnEvent) made twice gives equal delegates; the same
//     method on another object, or another method on the same object, does not.
//     A virtual method compares by its slot, so it is the same handler whichever
//     override it runs.
//   - Lambda or other functor: the Delegate value it was made into. Copies of that
//     Delegate are equal to it (they share the one stored functor, including a
//     mutable lambda's state); a second Delegate made from the same lambda is a
//     different handler. To remove a lambda later, keep the Delegate.
//   - Empty (default-constructed): equal only to other empty delegates; calling
//     one throws std::bad_function_call.
//
// Ownership: a member delegate holds a plain pointer to its object and does not
// keep it alive; the owner unregisters before the object dies. A functor
// delegate owns its functor (shared by its copies).
//
// Threads: a Delegate is an immutable value; copies may be used from different
// threads. Calling it is as thread-safe as the function it calls.

#include <cstring>     // Required for: std::memcpy, std::memcmp of member pointers
#include <functional>  // Required for: std::bad_function_call, std::invoke
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

template <class Signature>
class Delegate;

template <class R, class... Args>
class Delegate<R(Args...)> {
 public:
  using FunctionPointer = R (*)(Args...);

  Delegate() noexcept = default;

  // From a free function (or a static member function).
  Delegate(FunctionPointer function) noexcept {  // NOLINT(google-explicit-constructor): used like a function pointer
    if (function != nullptr) {
      m_Kind = Kind::Free;
      m_Function = function;
      m_Invoke = &InvokeFree;
    }
  }

  // From an object and one of its member functions (const or not). `object`
  // must outlive every call of the delegate.
  template <class T, class M>
    requires std::is_member_function_pointer_v<M> &&
             std::is_invocable_r_v<R, M, T*, Args...>
  Delegate(T* object, M method) noexcept {
    static_assert(sizeof(M) <= sizeof(MemberBytes),
                  "Delegate: member function pointer larger than the space kept for it");
    if (object == nullptr || method == nullptr) return;
    m_Kind = Kind::Member;
    m_Object = const_cast<void*>(static_cast<const void*>(object));
    std::memcpy(m_Member, &method, sizeof(M));
    m_MemberType = &typeid(M);
    m_Invoke = &InvokeMember<T, M>;
  }

  // From a lambda or any other functor; see the identity rules above. A
  // captureless lambda lands here too (exact match beats its conversion to a
  // function pointer): it is still a lambda, not a free function.
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Delegate> &&
             std::is_class_v<std::remove_cvref_t<F>> &&
             std::is_invocable_r_v<R, std::remove_cvref_t<F>&, Args...>)
  Delegate(F&& functor)  // NOLINT(google-explicit-constructor): a lambda passes as a handler
      : m_Kind(Kind::Functor),
        m_Functor(std::make_shared<std::remove_cvref_t<F>>(std::forward<F>(functor))),
        m_Invoke(&InvokeFunctor<std::remove_cvref_t<F>>) {}

  R operator()(Args... args) const {
    if (m_Invoke == nullptr) throw std::bad_function_call();
    return m_Invoke(*this, std::forward<Args>(args)...);
  }

  [[nodiscard]] explicit operator bool() const noexcept { return m_Kind != Kind::Empty; }

  friend bool operator==(const Delegate& a, const Delegate& b) noexcept {
    if (a.m_Kind != b.m_Kind) return false;
    switch (a.m_Kind) {
      case Kind::Empty:
        return true;
      case Kind::Free:
        return a.m_Function == b.m_Function;
      case Kind::Member:
        return a.m_Object == b.m_Object && *a.m_MemberType == *b.m_MemberType &&
               std::memcmp(a.m_Member, b.m_Member, sizeof(MemberBytes)) == 0;
      case Kind::Functor:
        return a.m_Functor == b.m_Functor;
    }
    return false;
  }

 private:
  enum class Kind : unsigned char { Empty, Free, Member, Functor };

  // The largest member function pointer this ABI has (the Itanium ABI uses two
  // words for every one of them).
  struct Probe;
  using MemberBytes = char[sizeof(void (Probe::*)())];

  static R InvokeFree(const Delegate& self, Args... args) {
    return self.m_Function(std::forward<Args>(args)...);
  }

  template <class T, class M>
  static R InvokeMember(const Delegate& self, Args... args) {
    M method;
    std::memcpy(&method, self.m_Member, sizeof(M));
    T* object = static_cast<T*>(self.m_Object);
    if constexpr (std::is_void_v<R>) {
      std::invoke(method, object, std::forward<Args>(args)...);
    } else {
      return std::invoke(method, object, std::forward<Args>(args)...);
    }
  }

  template <class F>
  static R InvokeFunctor(const Delegate& self, Args... args) {
    F& functor = *static_cast<F*>(self.m_Functor.get());
    if constexpr (std::is_void_v<R>) {
      std::invoke(functor, std::forward<Args>(args)...);
    } else {
      return std::invoke(functor, std::forward<Args>(args)...);
    }
  }

  Kind m_Kind = Kind::Empty;
  FunctionPointer m_Function = nullptr;
  void* m_Object = nullptr;
  alignas(void*) MemberBytes m_Member = {};
  const std::type_info* m_MemberType = nullptr;
  std::shared_ptr<void> m_Functor;
  R (*m_Invoke)(const Delegate&, Args...) = nullptr;
};
