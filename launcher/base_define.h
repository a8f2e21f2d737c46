#pragma once
// BaseDefine: the shell's platform constants.

#include <string>

class BaseDefine {
 public:
  BaseDefine() = delete;

  // The platform folder on the resource server ("<ResServerUrl>/Android/...").
  static inline std::string PlatformName = "Android";
  // Offered to the module; nothing in the shell reads it.
  static inline const bool IsRelode = false;
};
