#pragma once
// SaveAutomatonAtomically: writes a matcher's automaton file so that the
// target is at every moment either its old content or the whole new one,
// never a partial write: the file is written next to the target under a
// temporary name (".NAME.tmp-XXXXXX"), flushed to disk and renamed over it.
// A failure removes the temporary file and leaves the target as it was.
//
//   SaveAutomatonAtomically(matcher, "words.kwa");
//
// Interruption: while the temporary file exists its path is held in a
// process-wide slot, and RemovePendingTemporaryFile() deletes it; it is
// async-signal-safe, so a program's handler for SIGINT, SIGTERM and SIGHUP
// can call it before it dies (shell-keywords does). Those three signals are
// held back while the file is created and its path recorded, so a handler
// never sees half of it. The slot is one per process: one save at a time.
//
// BaseMatchEx::Save(path) renames too; this adds the flush to disk and the
// clean-up on a signal, for a program whose target must survive a crash.
//
// Cost: the save itself plus one fsync. The new file gets the mode a plain
// create would give it (0666 less the umask).

#include <filesystem>

class BaseMatchEx;

// Throws std::runtime_error naming the target and the system's reason, or
// std::logic_error for a matcher neither built nor loaded.
void SaveAutomatonAtomically(const BaseMatchEx& matcher, const std::filesystem::path& target);

void RemovePendingTemporaryFile() noexcept;
