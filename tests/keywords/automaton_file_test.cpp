// The automaton file: exact bytes, round trips, and the rejection of
// malformed files without touching the loaded automaton.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "keyword_test_util.h"

namespace {

namespace fs = std::filesystem;

// Takes ints so that values from 0x80 up can be written without a cast at each call.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s += static_cast<char>(x);
  return s;
}

// Overwrites four bytes in place, lowest first, so -8 becomes F8 FF FF FF. The string must already
// reach to at + 3. Shifting the unsigned value avoids the sign bits of a negative one.
void PutInt(std::string& s, std::size_t at, std::int32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
}

std::int32_t GetInt(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  // Without the cast to unsigned char, a byte from 0x80 up could be sign-extended and set all the
  // higher bits of the result.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return static_cast<std::int32_t>(v);
}

// The folder and its content go away with the object, also when an assertion leaves the test
// early. Streams and matchers declared after it are destroyed before it.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("kwfile-" + std::to_string(std::random_device{}()));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Offsets of the fields in the file of the worked example (ab, a.c).
constexpr std::size_t kLengthBlock = 11;         // after N and the two patterns
// Each offset points at a block's 4-byte size, with the data right behind it. The lengths begin at
// 4 + (1 + 2) + (1 + 3) = 11; two 4-byte entries later this block begins, at 11 + 4 + 8 = 23.
constexpr std::size_t kIndexBlock = 23;
constexpr std::size_t kDictBlock = 35;
// _dict has 65536 entries of 2 bytes, one for each UTF-16 code unit, which makes 131072.
constexpr std::size_t kFirstBlock = 35 + 4 + 131072;
// 65536 entries of 4 bytes.
constexpr std::size_t kWildcardBlock = kFirstBlock + 4 + 262144;
// One 4-byte entry for each of the 6 nodes.
constexpr std::size_t kEndBlock = kWildcardBlock + 4 + 24;
// One entry more than there are nodes, so 7 times 4. The results of node i lie between entries i
// and i + 1.
constexpr std::size_t kResultBlock = kEndBlock + 4 + 28;
// Three results of 4 bytes come before it. From here on the nodes follow, each with a sized block
// of keys and a sized block of targets.
constexpr std::size_t kNodeCount = kResultBlock + 4 + 12;

std::string WorkedExampleFile() {
  InspectMatch m;
  m.SetKeywords(Keys({"ab", "a.c"}));
  return m.SaveToString();
}

TEST(AutomatonFile, WorkedExampleIsByteExact) {
  const std::string file = WorkedExampleFile();
  // The node count stands at 393335. It takes 4 bytes, the two sizes of 6 nodes take 48, and 3
  // transitions with a 2-byte key and a 4-byte target take 18, which gives 393405.
  ASSERT_EQ(file.size(), 393405u);
  // The pattern count, both patterns with their length in front, the block of lengths 2 and 3, the
  // block of indices 0 and 1, and finally the size of _dict, 0x00020000 or 131072.
  const std::string head = Bytes({0x02, 0, 0, 0, 0x02, 0x61, 0x62, 0x03, 0x61, 0x2E, 0x63,  //
                                  0x08, 0, 0, 0, 0x02, 0, 0, 0, 0x03, 0, 0, 0,              //
                                  0x08, 0, 0, 0, 0x00, 0, 0, 0, 0x01, 0, 0, 0,              //
                                  0x00, 0x00, 0x02, 0x00});
  EXPECT_EQ(file.substr(0, head.size()), head);
  EXPECT_EQ(GetInt(file, kFirstBlock), 262144);
  EXPECT_EQ(GetInt(file, kWildcardBlock), 24);
  EXPECT_EQ(GetInt(file, kEndBlock), 28);
  EXPECT_EQ(GetInt(file, kResultBlock), 12);
  EXPECT_EQ(GetInt(file, kNodeCount), 6);
  // Node 0: two empty blocks; node 1: key 1 -> node 2.
  EXPECT_EQ(file.substr(kNodeCount + 4, 8), Bytes({0, 0, 0, 0, 0, 0, 0, 0}));
  // Node 0 took 8 bytes after the count, so node 1 starts at 12. Its 14 bytes are a size of 2, the
  // key 1, a size of 4 and the target 2.
  EXPECT_EQ(file.substr(kNodeCount + 12, 14), Bytes({0x02, 0, 0, 0, 0x01, 0x00, 0x04, 0, 0, 0, 0x02, 0, 0, 0}));
}

TEST(AutomatonFile, SaveToPathAndLoadGiveTheSameSearches) {
  TempDir dir;
  InspectMatch built;
  // Plain words, wildcards inside and in front, text outside ASCII, and a group that may be
  // absent, so that each kind of pattern goes through the file once.
  built.SetKeywords(Keys({"ab", "a.c", "中国", "x(y|z)?", ".b"}));
  built.Save(dir / "words.kwa");
  EXPECT_EQ(fs::file_size(dir / "words.kwa"), built.SaveToString().size());

  InspectMatch loaded;
  loaded.Load(dir / "words.kwa");
  EXPECT_TRUE(loaded.IsBuilt());
  EXPECT_EQ(loaded.SaveToString(), built.SaveToString());
  EXPECT_EQ(loaded.MatchKeywords(), built.MatchKeywords());
  // The loaded matcher is compared with the built one rather than with fixed answers. The empty
  // text is the edge case among the inputs.
  for (const char* text : {"xabc", "acc", "中国人xy", "b", "xb", "axc", "abcabxzx", ""}) {
    const std::u16string t = K(text);
    EXPECT_EQ(loaded.FindFirst(t), built.FindFirst(t)) << text;
    EXPECT_EQ(loaded.FindAll(t), built.FindAll(t)) << text;
    EXPECT_EQ(loaded.ContainsAny(t), built.ContainsAny(t)) << text;
    EXPECT_EQ(loaded.Replace(t), built.Replace(t)) << text;
    EXPECT_EQ(loaded.Replace_Reverse(t), built.Replace_Reverse(t)) << text;
  }
}

TEST(AutomatonFile, SavingOverAnExistingFileTruncatesIt) {
  TempDir dir;
  {
    // Longer than the automaton's 393405 bytes, so writing over it without cutting it would leave
    // 106595 old bytes at the end.
    std::ofstream(dir / "f.kwa") << std::string(500000, 'x');
  }
  StringMatchEx m;
  m.SetKeywords(Keys({"ab", "a.c"}));
  m.Save(dir / "f.kwa");
  EXPECT_EQ(fs::file_size(dir / "f.kwa"), 393405u);
}

// A loaded matcher reads its file in place: saving another automaton to the
// same path replaces the file by a rename, so the loaded one goes on
// answering from the file it loaded, and the mode of the file is kept.
TEST(AutomatonFile, SavingOverALoadedFileLeavesTheLoadedMatcherWhole) {
  TempDir dir;
  StringMatchEx first;
  first.SetKeywords(Keys({"ab", "a.c"}));
  first.Save(dir / "f.kwa");
  // A mode that a plainly created file would not usually get, so finding it again after the second
  // save shows that it was carried over.
  fs::permissions(dir / "f.kwa", fs::perms(0640));
  StringMatchEx loaded;
  loaded.Load(dir / "f.kwa");
  StringMatchEx other;
  other.SetKeywords(Keys({"xyz"}));
  other.Save(dir / "f.kwa");
  EXPECT_EQ(S(loaded.FindAll(u"abc axc")), (std::vector<std::string>{"ab", "abc"}));
  EXPECT_EQ(fs::status(dir / "f.kwa").permissions(), fs::perms(0640));
  StringMatchEx again;
  // A fresh load sees the new automaton under the same path, while the first matcher goes on with
  // the old one.
  again.Load(dir / "f.kwa");
  EXPECT_EQ(S(again.FindAll(u"xyz")), (std::vector<std::string>{"xyz"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "."), fs::directory_iterator()), 1);  // no temporary left
}

TEST(AutomatonFile, LongPatternGetsATwoByteLengthPrefix) {
  InspectMatch m;
  m.SetKeywords({std::u16string(128, u'k'), K("中")});
  const std::string file = m.SaveToString();
  // The prefix holds 7 bits in each byte, lowest first, with the top bit set while more follow.
  // 127 would still fit in one byte; 128 becomes 80 01.
  EXPECT_EQ(file.substr(4, 2), Bytes({0x80, 0x01}));
  // The first pattern ends at 4 + 2 + 128. The prefix counts UTF-8 bytes, so a single code unit is
  // stored with length 3 here.
  EXPECT_EQ(file.substr(6 + 128, 4), Bytes({0x03, 0xE4, 0xB8, 0xAD}));  // 中 is three UTF-8 bytes
  InspectMatch back;
  back.LoadFromString(file);
  EXPECT_EQ(back.MatchKeywords(), m.MatchKeywords());
}

TEST(AutomatonFile, ByteArraysConvertLittleEndianAndPadAShortLastElement) {
  // The fifth byte begins a second element whose missing upper bytes count as zero, so it is 5 and
  // is not dropped.
  EXPECT_EQ(InspectMatch::ByteArrToIntArr({0x01, 0x02, 0x03, 0x04, 0x05}), (std::vector<std::int32_t>{0x04030201, 5}));
  EXPECT_EQ(InspectMatch::ByteArrToUshortArr({0x01, 0x02, 0x03}), (std::vector<std::uint16_t>{0x0201, 3}));
  EXPECT_EQ(InspectMatch::IntArrToByteArr(std::vector<std::int32_t>{-2}), (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(InspectMatch::IntArrToByteArr(std::vector<std::uint16_t>{0x0102}), (std::vector<std::uint8_t>{0x02, 0x01}));

  // A _resultIndex block of 9 bytes (0, 1, then 0x01 alone) loads as 0, 1, 1.
  std::string file = WorkedExampleFile();
  PutInt(file, kResultBlock, 9);
  // The size now says 9, so the last 3 bytes of the 12 must go as well; otherwise the node count
  // would be read from the wrong place.
  file.erase(kResultBlock + 4 + 9, 3);
  InspectMatch m;
  m.LoadFromString(file);
  EXPECT_EQ(m._resultIndex, (std::vector<std::int32_t>{0, 1, 1}));
  EXPECT_EQ(S(m.FindAll(u"abc")), (std::vector<std::string>{"ab", "abc"}));
}

TEST(AutomatonFile, TheRootsEmptyDictionaryLoadsWithLastMinusOne) {
  InspectMatch m;
  m.LoadFromString(WorkedExampleFile());
  // Last is the position of the last key: -1 for the root without any, 0 for node 1 with its
  // single key.
  EXPECT_EQ(m.NextIndex(0).Last(), -1);
  EXPECT_EQ(m.NextIndex(1).Last(), 0);
}

TEST(AutomatonFile, SaveOnAnUnbuiltMatcherThrowsAndCreatesNoFile) {
  TempDir dir;
  StringMatchEx m;
  // The matcher is checked before the target is opened, so neither an empty file nor a partial
  // stream is left behind.
  EXPECT_THROW(m.Save(dir / "never.kwa"), std::logic_error);
  EXPECT_FALSE(fs::exists(dir / "never.kwa"));
  std::ostringstream out;
  EXPECT_THROW(m.Save(out), std::logic_error);
  EXPECT_TRUE(out.str().empty());
}

TEST(AutomatonFile, MissingFileAndUnwritablePathSayWhich) {
  TempDir dir;
  StringMatchEx m;
  try {
    m.Load(dir / "absent.kwa");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("absent.kwa"), std::string::npos) << e.what();
  }
  m.SetKeywords(Keys({"a"}));
  // Save does not create missing folders on the way to the file.
  EXPECT_THROW(m.Save(dir / "no-such-dir" / "f.kwa"), std::runtime_error);
}

// One way to damage the worked example, with the message part and the byte offset that the loader
// must report for it.
struct BadFile {
  const char* name;
  std::function<void(std::string&)> spoil;
  const char* message;  // part of what()
  std::size_t offset;
};

class MalformedFile : public ::testing::TestWithParam<BadFile> {};

// The matcher already holds a different automaton, so a loader that changed its members before all
// checks had passed would show up in the bytes saved afterwards.
TEST_P(MalformedFile, IsRejectedAtItsOffsetAndThePreviousAutomatonStays) {
  const BadFile& bad = GetParam();
  std::string file = WorkedExampleFile();
  bad.spoil(file);

  InspectMatch m;
  m.SetKeywords(Keys({"中国", "x.z"}));
  const std::string before = m.SaveToString();
  try {
    m.LoadFromString(file);
    FAIL() << "loaded";
  } catch (const AutomatonFileError& e) {
    EXPECT_NE(std::string(e.what()).find(bad.message), std::string::npos) << e.what();
    EXPECT_EQ(e.Offset, bad.offset) << e.what();
    // A load from a string has no path, so the error names its source as "stream".
    EXPECT_EQ(e.Source, "stream");
  }
  EXPECT_EQ(m.SaveToString(), before);
  EXPECT_EQ(S(*m.FindFirst(K("我爱中国"))), "中国");
}

// A wrong size of a block is reported just behind its size field, as NegativeBlock at 11 + 4 = 15.
// Wrong content is reported at the start of its block, as ZeroLength at 11, and the faults inside
// node 1 at the size of its targets.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedFile,
    ::testing::Values(
        BadFile{"Empty", [](std::string& f) { f.clear(); }, "ends inside the pattern count", 0},
        BadFile{"NegativePatternCount", [](std::string& f) { PutInt(f, 0, -1); }, "negative pattern count", 0},
        BadFile{"HugePatternCount", [](std::string& f) { PutInt(f, 0, 0x7FFFFFFF); }, "larger than the rest", 0},
        BadFile{"PatternPastTheEnd", [](std::string& f) { f.resize(6); }, "is 2 bytes long but only 1", 4},
        BadFile{"NegativeBlock", [](std::string& f) { PutInt(f, kLengthBlock, -8); }, "negative byte count", 15},
        BadFile{"OversizedBlock", [](std::string& f) { PutInt(f, kDictBlock, 0x7FFFFFF0); }, "_dict needs",
                kDictBlock + 4},
        BadFile{"Truncated", [](std::string& f) { f.resize(kWildcardBlock + 10); }, "_wildcard needs",
                kWildcardBlock + 4},
        BadFile{"TruncatedInNodes", [](std::string& f) { f.resize(f.size() - 3); }, "the targets of a node",
                393405 - 4},
        BadFile{"TrailingBytes", [](std::string& f) { f += "xyz"; }, "3 unexpected bytes", 393405},
        BadFile{"IndexCountDiffers",
                [](std::string& f) {
                  // The size and the data shrink together, so everything behind the block still
                  // reads properly and only the comparison of the two counts can fail. ShortDict
                  // and EndSizeDisagrees work the same way.
                  PutInt(f, kIndexBlock, 4);
                  f.erase(kIndexBlock + 8, 4);
                },
                "_keywordIndex has 1 entries but _keywordLength has 2", kIndexBlock},
        BadFile{"ZeroLength", [](std::string& f) { PutInt(f, kLengthBlock + 4, 0); }, "_keywordLength[0] = 0",
                kLengthBlock},
        BadFile{"IndexNamesNoPattern", [](std::string& f) { PutInt(f, kIndexBlock + 8, 2); },
                "_keywordIndex[1] = 2 names no pattern", kIndexBlock},
        BadFile{"ShortDict",
                [](std::string& f) {
                  // 131070 bytes are 65535 entries, one too few.
                  PutInt(f, kDictBlock, 131070);
                  f.erase(kDictBlock + 4, 2);
                },
                "_dict has 65535 entries instead of 65536", kDictBlock},
        BadFile{"FirstIndexOutOfRange", [](std::string& f) { PutInt(f, kFirstBlock + 4 + 4 * 3, 6); },
                "_firstIndex[3] = 6 is not a node index", kFirstBlock},
        BadFile{"NegativeWildcard", [](std::string& f) { PutInt(f, kWildcardBlock + 8, -1); },
                "_wildcard[1] = -1", kWildcardBlock},
        BadFile{"EndSizeDisagrees",
                [](std::string& f) {
                  // 24 bytes are 6 entries, while 6 nodes need 7.
                  PutInt(f, kEndBlock, 24);
                  f.erase(kEndBlock + 4, 4);
                },
                "_end has 6 entries but the node count + 1 is 7", kEndBlock},
        BadFile{"EndDecreases", [](std::string& f) { PutInt(f, kEndBlock + 4 + 4 * 3, 2); },
                "_end decreases at entry 4", kEndBlock},
        BadFile{"EndPastResults", [](std::string& f) { PutInt(f, kEndBlock + 4 + 4 * 6, 4); },
                "_end ends at 4 but _resultIndex has 3", kEndBlock},
        BadFile{"ResultNamesNoKeyword", [](std::string& f) { PutInt(f, kResultBlock + 4 + 4, 2); },
                "_resultIndex[1] = 2 names no keyword", kResultBlock},
        BadFile{"NodeCountDisagrees", [](std::string& f) { PutInt(f, kNodeCount, 7); },
                "node count 7 disagrees with _wildcard's 6", kNodeCount},
        BadFile{"TargetOutOfRange", [](std::string& f) { PutInt(f, kNodeCount + 4 + 8 + 10, 6); },
                "node 1: transition target 6", kNodeCount + 4 + 8 + 6},
        BadFile{"KeysAndTargetsDisagree",
                [](std::string& f) {
                  // Node 1 begins behind the node count and the 8 bytes of node 0. Its key block
                  // takes 4 + 2 bytes, so the size of its targets stands 6 further on and the
                  // target itself at 10.
                  PutInt(f, kNodeCount + 4 + 8 + 6, 0);
                  f.erase(kNodeCount + 4 + 8 + 10, 4);
                },
                "node 1 has 1 transition keys but 0 targets", kNodeCount + 4 + 8 + 6}),
    [](const ::testing::TestParamInfo<BadFile>& param) { return param.param.name; });

TEST(AutomatonFile, UnsortedTransitionKeysAreRejected) {
  // Node 1 (h) has two keys; swap them.
  InspectMatch m;
  m.SetKeywords(Keys({"he", "hi"}));
  std::string file = m.SaveToString();
  ASSERT_EQ(m.NextIndex(1).Keys().size(), 2u);
  // Counted from the end of the file: two leaves of 8 bytes, and before them node 1 with a size,
  // two 2-byte keys, a size and two 4-byte targets.
  const std::size_t node1 = file.size() - 2 * 8 - (4 + 4 + 4 + 8);  // then nodes 2 and 3, 8 bytes each
  // Confirms the computed position, two keys of 2 bytes, so that a change of the layout fails here
  // and not in a puzzling way below.
  ASSERT_EQ(GetInt(file, node1), 4);
  // A key is two bytes, so both are exchanged. The keys then descend, while all sizes and targets
  // remain valid.
  std::swap(file[node1 + 4], file[node1 + 6]);
  std::swap(file[node1 + 5], file[node1 + 7]);
  InspectMatch other;
  EXPECT_THROW(other.LoadFromString(file), AutomatonFileError);
  EXPECT_FALSE(other.IsBuilt());
}

TEST(AutomatonFile, AFaultAnywhereInALongRowIsRejected) {
  // Node 1 (a) has 20 keys, long enough for the checks to go by in steps;
  // a fault at each position must be found, at the first, middle and last.
  InspectMatch m;
  std::vector<std::u16string> words;
  // The letters b to u give 20 words, all starting with a, so node 1 gets 20 transitions.
  for (char c = 'b'; c <= 'u'; ++c) words.push_back(K(std::string("a") + c));
  m.SetKeywords(words);
  const std::string file = m.SaveToString();
  const std::int32_t nodes = 22;  // the root, a, and 20 leaves
  // 20 leaves of 8 bytes follow node 1, which itself has 40 bytes of keys and 80 of targets, each
  // behind a 4-byte size.
  const std::size_t node1 = file.size() - 20 * 8 - (4 + 40 + 4 + 80);
  ASSERT_EQ(GetInt(file, node1), 40);
  const std::size_t keysAt = node1 + 4, valuesAt = node1 + 4 + 40 + 4;
  ASSERT_EQ(GetInt(file, valuesAt - 4), 80);
  for (std::size_t p = 0; p < 20; ++p) {
    std::string unsorted = file;
    // Copies a neighbour's key over entry p: the next one for p = 0, otherwise the one before. The
    // two are then equal, so this also shows that duplicate keys are refused and not just
    // descending ones.
    const std::size_t from = keysAt + 2 * (p == 0 ? 1 : p - 1);
    unsorted[keysAt + 2 * p] = file[from];
    unsorted[keysAt + 2 * p + 1] = file[from + 1];
    std::string outside = file;
    // Valid nodes are 0 to 21, so 22 is the first index outside.
    PutInt(outside, valuesAt + 4 * p, nodes);
    for (const auto& [bad, message] : {std::pair{&unsorted, "not strictly ascending"},
                                       std::pair{&outside, "node 1: transition target 22 is not a node index"}}) {
      InspectMatch other;
      try {
        other.LoadFromString(*bad);
        ADD_FAILURE() << "loaded with a fault at entry " << p;
      } catch (const AutomatonFileError& e) {
        EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << p << ": " << e.what();
      }
      EXPECT_FALSE(other.IsBuilt());
    }
  }
  // The undamaged file still loads and saves to the same bytes, so the rejections above come from
  // the planted faults alone.
  InspectMatch intact;
  intact.LoadFromString(file);
  EXPECT_EQ(intact.SaveToString(), file);
}

TEST(AutomatonFile, AFileErrorNamesThePath) {
  TempDir dir;
  std::string file = WorkedExampleFile();
  // The size of _dict at 35 can still be read, but of its 131072 bytes, which begin at 39, only 61
  // are left.
  file.resize(100);
  std::ofstream(dir / "cut.kwa", std::ios::binary) << file;
  StringMatchEx m;
  try {
    m.Load(dir / "cut.kwa");
    ADD_FAILURE();
  } catch (const AutomatonFileError& e) {
    EXPECT_EQ(e.Source, (dir / "cut.kwa").string());
    // rfind with position 0 can match only at the very start, so this checks that the message
    // begins with the path and does not merely contain it.
    EXPECT_EQ(std::string(e.what()).rfind((dir / "cut.kwa").string() + ": at byte 39: _dict needs 131072 bytes", 0),
              0u)
        << e.what();
  }
}

}  // namespace
