/*
 * Turns the text of the launcher's message box into an English line on what failed and what to
 * check. The lookup walks a constant table keyed by the box text itself, so no separate error code
 * has to be passed along.
 */
#include "launcher/launch_messages.h"

std::string_view LaunchMessages::Explain(std::string_view boxText) noexcept {
  struct Entry {
    const char* Text;
    std::string_view Explanation;
  };
  static constexpr Entry kEntries[] = {
      {kVersionFailedText,
       "the version check could not get Android/version.txt from the resource server: check that the server named by "
       "ResServerUrl in Resources/Config/ChannlSetting.json is running and serves that file"},
      {kUpdatingText, "the server's Android/version.txt is empty, which means it is being updated: try again later"},
      {kManualUpdateText,
       "the server's module line (Major.Minor) is newer than this shell: install the new app, or give the matching --app-version"},
      {kDownloadFailedText,
       "the module download failed (see the error line above): check that the server serves Android/Hotfix.dll whole; a "
       "partial download is kept and continued by the next attempt"},
      {kBadVersionText, "a version text does not parse: check the server's Android/version.txt and the shell's --app-version"},
      {kWriteFailedText, "a file of the module folder could not be written: check the free space and permissions of the data folder"},
      {kSignatureFailedText,
       "the downloaded module does not match its signature: check Android/Hotfix.dll.sig and the channel's ModulePublicKey"},
      {kLoadFailedText, "the module could not be loaded or started (see the error line above)"},
  };
  // Compared by content, not by pointer, so a copy of a box text matches as well as the constant.
  // The match is exact: a text that differs in one character gets the general line below.
  for (const Entry& e : kEntries)
    if (boxText == e.Text) return e.Explanation;
  return "the start-up stopped at the message box (see the lines above)";
}
