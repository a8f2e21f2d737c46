// Resources updated while the shell runs, from a release folder written by
// the publisher and served by nginx, into the sample module's chat screen.

#include "launcher/resource_update.h"

#include <gtest/gtest.h>

#include "keywords/string_match_ex.h"
#include "launcher/module_signature.h"
#include "launcher/release_publisher.h"
#include "tests/launcher/launch_chain.h"
#include "tests/launcher/nginx_server.h"

namespace {

using namespace launcher_test;

Bytes WordList(const std::vector<std::u16string>& words) {
  TempDir dir;
  StringMatchEx matcher;
  matcher.SetKeywords(words);
  matcher.Save(dir.Path() / "words.kwa");
  return ReadBytes(dir.Path() / "words.kwa");
}

// The chat screen's word list changes on the server while the shell runs:
// the sample module's screen reloads its filter from the new list without a
// restart (its own line says so once the load succeeded), and a damaged one
// leaves the list in use.
TEST(LiveResources, NewWordListReachesTheRunningChatScreen) {
  LaunchChain chain;
  TempDir server, keyDir;
  const auto keys = ModuleSignature::GenerateKeyPair();
  WriteText(keyDir.Path() / "k", ModuleSignature::ToHex(keys.SecretKey));
  WriteBytes(keyDir.Path() / "dragon.kwa", WordList({u"dragon"}));
  WriteBytes(keyDir.Path() / "wyvern.kwa", WordList({u"wyvern"}));
  auto publish = [&](const std::string& revision, const char* words) {
    ReleasePublisher::Options o;
    o.Folder = server.Path().string();
    o.Module = (BuildDir() / "app/StreamingAssets/Hotfix.dll").string();
    o.Revision = revision;
    o.KeyFile = (keyDir.Path() / "k").string();
    o.Level = 3;
    o.Resources = {{"words.kwa", (keyDir.Path() / words).string()}};
    ReleasePublisher::Publish(o);
  };
  publish("1.3.0.1", "dragon.kwa");
  NginxServer nginx(server.Path());
  chain.Folder.WriteChannlSetting({{"CurrChannl", 100},
                                   {"ChannlList",
                                    {{{"Channl", 100},
                                      {"ResServerUrl", nginx.Url()},
                                      {"ModulePublicKey", ModuleSignature::ToHex(keys.PublicKey)},
                                      {"ResourceCheckSeconds", 60}}}}});
  chain.Boot();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  ASSERT_TRUE(LaunchChain::Started()) << chain.Dump();
  auto reloads = [&] { return chain.CountLines("chat screen: word list words.kwa reloaded"); };
  ASSERT_TRUE(TickUntil(*chain.Eng, [&] { return reloads() == 1; })) << chain.Dump();
  const fs::path held = chain.Folder.Data() / "res/words.kwa";
  EXPECT_EQ(ReadBytes(held), WordList({u"dragon"}));

  // A damaged list on the server: refused once, the list in use stays.
  publish("1.3.0.2", "wyvern.kwa");
  Bytes damaged = ReadBytes(server.Path() / "Android/releases/1.3.0.2/res/words.kwa");
  damaged[damaged.size() / 2] ^= 0xff;
  WriteBytes(server.Path() / "Android/releases/1.3.0.2/res/words.kwa", damaged);
  ASSERT_TRUE(TickUntil(*chain.Eng, [&] { return chain.Log.ContainsSubstring("resource words.kwa from "); })) << chain.Dump();
  EXPECT_TRUE(chain.Log.ContainsSubstring("is not used (it is not the file the manifest describes); the copy held stays")) << chain.Dump();
  EXPECT_EQ(reloads(), 1);
  EXPECT_EQ(ReadBytes(held), WordList({u"dragon"}));

  // The next release carries it whole.
  publish("1.3.0.3", "wyvern.kwa");
  ASSERT_TRUE(TickUntil(*chain.Eng, [&] { return reloads() == 2; })) << chain.Dump();
  EXPECT_EQ(ReadBytes(held), WordList({u"wyvern"}));
}

}  // namespace
