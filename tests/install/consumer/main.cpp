// A game project's first use of the installed shell library.
#include <core/log.h>
#include <core/utf.h>

int main() {
  std::u16string text = Utf8ToUtf16("shell!");
  Log::InfoFormat("game linked against shell: {0} code units", text.size());
  return 0;
}
