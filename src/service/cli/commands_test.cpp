#include "service/cli/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "helpers/temp_dir.h"
#include "service/accounts/credentials.h"
#include "service/outbound/webhook_signature.h"
#include "store/sql_database.h"

namespace palisard {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the command line with its output caught and a server that records
// what it was asked to serve.
class ServiceCliTest : public ::testing::Test {
 protected:
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    CliContext context{out_,
                       err_,
                       kNow,
                       "alice",
                       [this](const ServeSettings& settings) {
                         served_ = settings;
                         return Result::Ok();
                       },
                       [this](std::string* password) {
                         *password = password_;
                         return Result::Ok();
                       }};
    return RunServiceCommandLine(args, context);
  }
  // The error printed, which must be one line naming the program.
  std::string Error() {
    const std::string error = err_.str();
    EXPECT_THAT(error, StartsWith("palisard-service: "));
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    return error;
  }

  // A new SQLite database in the test's directory, as serve leaves it.
  std::string NewDatabase(const std::string& name) {
    const std::string path = (dir_.path() / name).string();
    std::unique_ptr<Store> store;
    EXPECT_TRUE(OpenStore(path, &store).ok());
    return path;
  }

  static constexpr UnixTime kNow = 1714564800;  // 2024-05-01T12:00:00Z
  TempDir dir_;
  std::ostringstream out_;
  std::ostringstream err_;
  std::optional<ServeSettings> served_;
  std::string password_;  // what the password prompt reads
};

TEST_F(ServiceCliTest, BadInputIsOneLineAndExitTwoBeforeAnythingIsDone) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"frob\n\tnicate\x1b"}, "unknown command 'frob nicate'"},
      {{"ban", "12abc", "--reason", "x"}, "'12abc' is not a community id"},
      {{"ban", "7", "--reason", "x", "--for", "3x"}, "'3x' is not a duration"},
      {{"ban", "7"}, "ban: --reason TEXT is missing"},
      {{"ban", "7", "--reason", " "}, "the reason is empty"},
      {{"ban", "--reason=x"}, "ban: ID is missing"},
      {{"lift", "7", "8", "--reason", "x"}, "lift: unexpected argument '8'"},
      {{"bans", "--al"}, "bans: unknown option '--al'"},
      {{"bans", "-a"}, "bans: unknown option '-a'"},
      {{"bans", "--all=yes"}, "bans: --all takes no value"},
      {{"bans", "--all", "--all"}, "bans: --all is given twice"},
      {{"cases", "--database"}, "cases: --database needs a value (URL)"},
      {{"dismiss", "0", "--reason", "x"}, "'0' is not a case number"},
      {{"serve", "--header-deadline", "0"}, "--header-deadline: '0' is not a number from 1 to 3600"},
      {{"--latest-version", "1.0.2"}, "latest-version and download-url are set together or not at all"},
      {{"--store-workers", "-1"}, "--store-workers: '-1' is not a number from 1 to 256"},
      {{"token", "add", "bot"}, "token add: --scope SCOPE is missing"},
      {{"token", "add", "bot", "--scope", "write"}, "--scope: 'write' is not read or moderate"},
      {{"token", "add", "bot:1", "--scope", "read"}, "a token name is 1 to 32 letters"},
      {{"moderator", "add", "mia<b>"}, "an account name is 1 to 32 letters, digits, '.', '_' or '-'"},
      {{"webhook", "add", "https://203.0.113.7/", "--format", "slack"}, "--format is standard or discord, not 'slack'"},
      {{"webhook", "add", "http://169.254.169.254/", "--format", "discord", "--webhook-allow-private"},
       "refused: 169.254.169.254 is a cloud metadata address, never a destination"},
      {{"webhook", "add", "https://10.0.0.1/hook", "--format", "standard"},
       "refused: 10.0.0.1 is a private address; set webhook-allow-private to allow it"},
      {{"webhook", "add", "ftp://203.0.113.7/", "--format", "standard"}, "is not an http:// or https:// URL"},
      {{"webhook", "test", "0"}, "'0' is not a webhook number"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), kExitBadInput) << c.args[0];
    EXPECT_THAT(Error(), HasSubstr(c.error));
  }
  EXPECT_FALSE(served_);
}

TEST_F(ServiceCliTest, ServeTakesTheSettingsFileThenTheOptions) {
  const std::string config = dir_.Write("service.conf",
                                        "# the community's service\n"
                                        "\n"
                                        "  listen = 127.0.0.1:8080\r\n"
                                        "database=postgresql://bans:secret@db.example.test/bans\n"
                                        "latest-version = 1.0.2\n"
                                        "download-url = https://example.test/get palisard\n"
                                        "network-per-hour = 0.5\n"
                                        "store-workers = 8\n"
                                        "store-deadline = 9\n"
                                        "trusted-proxy = 10.0.0.5, ::1\n"
                                        "public-url = https://bans.example.test/\n"
                                        "webhook-allow-private = false\n")
                                 .string();
  ASSERT_EQ(Run({"--config", config, "--listen", "[::1]:8081", "--webhook-allow-private"}), kExitOk) << err_.str();
  ASSERT_TRUE(served_);
  EXPECT_EQ(served_->listen, "[::1]:8081");
  EXPECT_EQ(served_->database, "postgresql://bans:secret@db.example.test/bans");
  EXPECT_EQ(served_->latestVersion, "1.0.2");
  EXPECT_EQ(served_->downloadUrl, "https://example.test/get palisard");
  EXPECT_EQ(served_->reportLimits.networkPerHour, 0.5);
  EXPECT_EQ(served_->storeWorkers, 8u);
  EXPECT_EQ(served_->storeDeadline, std::chrono::seconds(9));
  EXPECT_EQ(served_->trustedProxies, (std::vector<std::string>{"10.0.0.5", "::1"}));
  EXPECT_EQ(served_->headerDeadline, ServeSettings().headerDeadline);
  EXPECT_EQ(PublicUrl(*served_, "here"), "https://bans.example.test");
  EXPECT_EQ(PublicUrl(ServeSettings(), "bans.example.test"), "http://bans.example.test");
  EXPECT_TRUE(served_->webhookAllowPrivate);

  const struct {
    const char* file;
    const char* error;
  } bad[] = {
      {"listen 0.0.0.0:80\n", "service.conf:1: expected 'key = value'"},
      {"# colours\ncolour = red\n", "service.conf:2: unknown setting 'colour'"},
      {"listen = 0.0.0.0:80\nlisten = 0.0.0.0:81\n", "service.conf:2: listen is set twice"},
      {"network-burst = nan\n", "service.conf:1: network-burst: 'nan' is not a number from 1 to 1000000"},
      {"latest-version = 1.0.2\n", "service.conf: latest-version and download-url are set together"},
      {"trusted-proxy = 10.0.0.5,\n", "service.conf:1: trusted-proxy: '' is not a numeric address"},
      {"webhook-allow-private = yes\n", "webhook-allow-private: 'yes' is neither true nor false"},
  };
  for (const auto& c : bad) {
    served_.reset();
    dir_.Write("service.conf", c.file);
    EXPECT_EQ(Run({"serve", "--config", config}), kExitBadInput) << c.file;
    EXPECT_THAT(Error(), HasSubstr(c.error));
    EXPECT_FALSE(served_);
  }
}

TEST_F(ServiceCliTest, HelpForTheProgramAndEachCommand) {
  EXPECT_EQ(Run({"--help"}), kExitOk);
  EXPECT_THAT(out_.str(), HasSubstr("\n  dismiss           close an open case without a ban\n  moderator add     add"));
  // Help wins over anything wrong beside it.
  EXPECT_EQ(Run({"ban", "not-an-id", "-h"}), kExitOk);
  EXPECT_THAT(out_.str(),
              StartsWith("usage: palisard-service ban ID --reason TEXT [--for DURATION] [--private] [--database URL]"));
  EXPECT_EQ(Run({"--help", "--listen"}), kExitOk);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(ServiceCliTest, BansCasesAndTheirListsAgainstARealDatabase) {
  EXPECT_EQ(Run({"bans", "--database", (dir_.path() / "none.db").string()}), kExitFailed);
  EXPECT_THAT(Error(), HasSubstr("no database at " + (dir_.path() / "none.db").string()));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "none.db"));

  const std::string db = NewDatabase("service.db");
  ASSERT_EQ(Run({"ban", "76561197960287930", "--reason", "aimbot", "--for", "7d", "--database", db}), kExitOk);
  const std::string weekBan = "76561197960287930  2024-05-08T12:00:00Z  cli:alice  2024-05-01T12:00:00Z  aimbot";
  EXPECT_EQ(out_.str(), "banned " + weekBan + "\n");
  EXPECT_EQ(Run({"ban", "76561197960287930", "--reason", "again", "--database", db}), kExitFailed);
  EXPECT_THAT(Error(), HasSubstr("76561197960287930 is banned already"));
  // A reason has one line of text, at most 500 characters; the store is
  // not opened for one that breaks that.
  for (const std::string& reason : {std::string("wall\x1b[2J\nhack"), std::string(501, 'x'), std::string("\xC2\xA0")}) {
    EXPECT_EQ(Run({"ban", "5", "--reason", reason, "--database", "/nonexistent/x.db"}), kExitBadInput) << reason;
    EXPECT_THAT(Error(), HasSubstr("the reason ")) << reason;
  }
  ASSERT_EQ(Run({"ban", "5", "--reason", "wallhack", "--database", db}), kExitOk);
  // What another program wrote into the database shows its controls as
  // escapes, on one line.
  std::unique_ptr<SqlDatabase> raw;
  ASSERT_TRUE(OpenSqliteDatabase(db, &raw).ok());
  ASSERT_TRUE(raw->Query("UPDATE bans SET reason = $1 WHERE player_id = 5",
                         {std::string("wall\x1b[2J\n\xC2\x9B\xE2\x80\xAE"
                                      "ha\xFF\xE2\x81\xA9"
                                      "ck")},
                         nullptr)
                  .ok());
  const std::string permanentBan =
      "5  permanent  cli:alice  2024-05-01T12:00:00Z  wall\\x1B[2J\\x0A\\x9B\\u202Eha\\xFF\\u2069ck";
  EXPECT_EQ(Run({"bans", "--database", db}), kExitOk);
  EXPECT_EQ(out_.str(), permanentBan + "\n" + weekBan + "\n");

  ASSERT_EQ(Run({"lift", "76561197960287930", "--reason", "appeal", "--database", db}), kExitOk);
  const std::string lifted = weekBan + "  [lifted 2024-05-01T12:00:00Z by cli:alice: appeal]";
  EXPECT_EQ(out_.str(), lifted + "\n");
  EXPECT_EQ(Run({"lift", "76561197960287930", "--reason", "appeal", "--database", db}), kExitFailed);
  EXPECT_THAT(Error(), HasSubstr("no ban of 76561197960287930 is in force"));
  EXPECT_EQ(Run({"bans", "--database", db}), kExitOk);
  EXPECT_EQ(out_.str(), permanentBan + "\n");
  EXPECT_EQ(Run({"bans", "--all", "--database", db}), kExitOk);
  EXPECT_EQ(out_.str(), permanentBan + "\n" + lifted + "\n");

  // Two reports from two networks make one case; dismissing closes it.
  std::unique_ptr<Store> store;
  ASSERT_TRUE(OpenStore(db, &store).ok());
  ReportOutcome outcome;
  ASSERT_TRUE(store->RecordReport({11, 9, "203.0.113.0/24"}, {}, kNow - 60, &outcome).ok());
  ASSERT_TRUE(store->RecordReport({12, 9, "198.51.100.0/24"}, {}, kNow, &outcome).ok());
  const std::string caseLine = "case " + std::to_string(outcome.caseId) +
                               "  player 9  2 networks, 2 reports, 2 reporters  2024-05-01T11:59:00Z to "
                               "2024-05-01T12:00:00Z";
  EXPECT_EQ(Run({"cases", "--database", db}), kExitOk);
  EXPECT_EQ(out_.str(), caseLine + "\n");
  const std::string caseId = std::to_string(outcome.caseId);
  ASSERT_EQ(Run({"dismiss", caseId, "--reason", "no evidence", "--database", db}), kExitOk);
  EXPECT_EQ(out_.str(), "dismissed case " + caseId + "\n");
  EXPECT_EQ(Run({"dismiss", caseId, "--reason", "no evidence", "--database", db}), kExitFailed);
  EXPECT_THAT(Error(), HasSubstr("no open case " + caseId));
  EXPECT_EQ(Run({"show", "9", "--database", db}), kExitOk);
  EXPECT_EQ(out_.str(), caseLine + "  [dismissed 2024-05-01T12:00:00Z by cli:alice: no evidence]\n" +
                            "report 2024-05-01T12:00:00Z  9 by 12  from 198.51.100.0/24  case " + caseId + "\n" +
                            "report 2024-05-01T11:59:00Z  9 by 11  from 203.0.113.0/24  case " + caseId + "\n");
  EXPECT_EQ(Run({"show", "10", "--database", db}), kExitOk);
  EXPECT_EQ(out_.str(), "nothing on record for 10\n");

  std::vector<AuditEntry> audit;
  ASSERT_TRUE(store->Audit({}, 1, &audit).ok());
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0].actor, "cli:alice");
  EXPECT_EQ(audit[0].from, "cli");
}

TEST_F(ServiceCliTest, FeedKeyIsMadeOnceForItsOwnerAndShownAsMinisignWritesIt) {
  const std::string key = (dir_.path() / "feed.key").string();
  EXPECT_EQ(Run({"feed", "key"}), kExitBadInput);
  EXPECT_THAT(Error(), HasSubstr("no feed-key is set"));
  ASSERT_EQ(Run({"feed", "key", "--feed-key", key}), kExitOk) << err_.str();
  const std::string made = out_.str();
  EXPECT_EQ(std::filesystem::status(key).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_EQ(Run({"feed", "show", "--feed-key", key}), kExitOk) << err_.str();
  const std::string shown = out_.str();
  // Base64 of "Ed", the 8-byte key id and the 32-byte public key.
  EXPECT_THAT(shown, StartsWith("RW"));
  EXPECT_EQ(shown.size(), 56u + 1);
  EXPECT_THAT(made, EndsWith(shown));
  EXPECT_EQ(Run({"feed", "key", "--feed-key", key}), kExitBadInput);
  EXPECT_THAT(Error(), HasSubstr(key + " exists already"));
  ASSERT_EQ(Run({"feed", "show", "--feed-key", key}), kExitOk);
  EXPECT_EQ(out_.str(), shown);

  const std::string db = NewDatabase("service.db");
  ASSERT_EQ(Run({"ban", "5", "--reason", "ours alone", "--private", "--database", db}), kExitOk);
  EXPECT_THAT(out_.str(), HasSubstr("ours alone  [private]"));
}

TEST_F(ServiceCliTest, ModeratorAccountsAreAddedWithAHashListedAndRemoved) {
  const std::string db = NewDatabase("service.db");
  password_ = "too short";
  EXPECT_EQ(Run({"moderator", "add", "mia", "--database", db}), kExitBadInput);
  EXPECT_THAT(Error(), HasSubstr("a password needs at least 10 characters"));
  password_ = "correct horse battery";
  ASSERT_EQ(Run({"moderator", "add", "mia", "--admin", "--insecure-test-hash", "--database", db}), kExitOk)
      << err_.str();
  EXPECT_EQ(out_.str(), "added admin mia\n");
  EXPECT_EQ(Run({"moderator", "add", "mia", "--insecure-test-hash", "--database", db}), kExitFailed);
  EXPECT_THAT(Error(), HasSubstr("an account named mia exists"));
  ASSERT_EQ(Run({"moderator", "add", "bo", "--insecure-test-hash", "--database", db}), kExitOk);
  EXPECT_EQ(Run({"moderator", "list", "--database", db}), kExitOk);
  EXPECT_EQ(out_.str(),
            "bo  moderator  added 2024-05-01T12:00:00Z by cli:alice\n"
            "mia  admin  added 2024-05-01T12:00:00Z by cli:alice\n");

  // Only a hash is stored, and it takes the password.
  std::unique_ptr<Store> store;
  ASSERT_TRUE(OpenStore(db, &store).ok());
  SignInAttempt attempt;
  ASSERT_TRUE(store->BeginSignIn("n", {}, {"mia", "x"}, kNow, &attempt).ok());
  EXPECT_THAT(attempt.passwordHash, StartsWith("$argon2id$"));
  for (const char* typed : {"correct horse battery", "correct horse batterY"}) {
    bool matches = false;
    ASSERT_TRUE(VerifyPassword(typed, attempt.passwordHash, &matches).ok());
    EXPECT_EQ(matches, typed[20] == 'y') << typed;
  }

  ASSERT_EQ(Run({"moderator", "remove", "mia", "--database", db}), kExitOk);
  EXPECT_EQ(Run({"moderator", "remove", "mia", "--database", db}), kExitFailed);
  EXPECT_THAT(Error(), HasSubstr("no account named mia"));
  EXPECT_EQ(Run({"moderator", "list", "--database", db}), kExitOk);
  EXPECT_EQ(out_.str(), "bo  moderator  added 2024-05-01T12:00:00Z by cli:alice\n");
}

TEST_F(ServiceCliTest, WebhooksAreAddedWithTheirSecretOnceListedTestedAndRemoved) {
  const std::string db = NewDatabase("service.db");
  ASSERT_EQ(Run({"webhook", "add", "http://127.0.0.1:9/hook", "--format", "standard", "--webhook-allow-private",
                 "--database", db}),
            kExitOk)
      << err_.str();
  const std::string added = out_.str();
  EXPECT_THAT(added, StartsWith("added webhook 1  standard  http://127.0.0.1:9/hook  all events  enabled\nsecret "));
  std::string key;
  ASSERT_TRUE(ParseWebhookSecret(added.substr(added.find("whsec_"), added.find("\n(") - added.find("whsec_")), &key)
                  .ok())
      << added;
  EXPECT_EQ(key.size(), 32u);
  const std::string discord = "http://127.0.0.1:9/api/webhooks/123/tok3n";
  const std::string config =
      dir_.Write("service.conf", "database = " + db + "\nwebhook-allow-private = true\n").string();
  ASSERT_EQ(Run({"webhook", "add", discord, "--format", "discord", "--events", "ban.created,ban.lifted", "--config",
                 config}),
            kExitOk)
      << err_.str();
  const std::string discordLine = "2  discord  http://127.0.0.1:9/api/webhooks/123/…  ban.created,ban.lifted  enabled";
  EXPECT_EQ(out_.str(), "added webhook " + discordLine + "\n");
  EXPECT_EQ(Run({"webhook", "add", discord, "--format", "discord", "--events", "ban.made", "--config", config}),
            kExitBadInput);
  EXPECT_THAT(Error(), HasSubstr("there is no event type 'ban.made'"));

  EXPECT_EQ(Run({"webhook", "test", "2", "--database", db}), kExitOk);
  EXPECT_EQ(Run({"webhook", "test", "9", "--database", db}), kExitFailed);
  EXPECT_THAT(Error(), HasSubstr("no webhook 9"));
  ASSERT_EQ(Run({"webhook", "remove", "1", "--database", db}), kExitOk);
  EXPECT_EQ(Run({"webhook", "remove", "1", "--database", db}), kExitFailed);
  EXPECT_EQ(Run({"webhook", "list", "--database", db}), kExitOk);
  EXPECT_EQ(out_.str(), discordLine + "\n") << "never a secret again";
}

TEST_F(ServiceCliTest, TokensArePrintedOnceAndStoredAsAHash) {
  const std::string db = NewDatabase("service.db");
  ASSERT_EQ(Run({"token", "add", "bot", "--scope", "moderate", "--database", db}), kExitOk) << err_.str();
  const std::string prefix = "added moderate token bot: ";
  ASSERT_THAT(out_.str(), StartsWith(prefix));
  const std::string token = out_.str().substr(prefix.size(), kTokenLength);
  EXPECT_EQ(out_.str().size(), prefix.size() + kTokenLength + 1);
  EXPECT_EQ(Run({"token", "add", "bot", "--scope", "read", "--database", db}), kExitFailed);
  EXPECT_THAT(Error(), HasSubstr("a token named bot exists"));
  std::unique_ptr<Store> store;
  ASSERT_TRUE(OpenStore(db, &store).ok());
  std::optional<ApiToken> found;
  UnixTime wait = 0;
  ASSERT_TRUE(store->FindToken(SessionTokenHash(token), {}, kNow + 60, &found, &wait).ok());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(Run({"token", "list", "--database", db}), kExitOk);
  EXPECT_EQ(out_.str(), "bot  moderate  added 2024-05-01T12:00:00Z by cli:alice  last used 2024-05-01T12:01:00Z\n");
  ASSERT_EQ(Run({"token", "remove", "bot", "--database", db}), kExitOk);
  EXPECT_EQ(Run({"token", "remove", "bot", "--database", db}), kExitFailed);
  EXPECT_THAT(Error(), HasSubstr("no token named bot"));
  ASSERT_TRUE(store->FindToken(SessionTokenHash(token), {}, kNow + 60, &found, &wait).ok());
  EXPECT_FALSE(found.has_value());
}

TEST_F(ServiceCliTest, ExportImportsElsewhereOnceAndPlainListsBanWhoIsNotBanned) {
  const std::string from = NewDatabase("from.db");
  ASSERT_EQ(Run({"ban", "7", "--reason", "lifted later", "--database", from}), kExitOk);
  ASSERT_EQ(Run({"lift", "7", "--reason", "appeal", "--database", from}), kExitOk);
  EXPECT_EQ(Run({"ban", "8", "--reason", "bad \xff byte", "--for", "12h", "--database", from}), kExitBadInput);
  ASSERT_EQ(Run({"ban", "8", "--reason", "bad \xC3\xA9 byte", "--for", "12h", "--database", from}), kExitOk);
  ASSERT_EQ(Run({"export", "--database", from}), kExitOk);
  const std::string exported = out_.str();
  EXPECT_THAT(
      exported,
      StartsWith("{\"exported\":\"2024-05-01T12:00:00Z\",\"format\":\"palisard-service-bans\",\"version\":1}\n"));
  EXPECT_THAT(exported, HasSubstr("\"playerId\":\"8\",\"reason\":\"bad \xC3\xA9 byte\",\"ref\":"));
  EXPECT_THAT(exported, HasSubstr("\"until\":\"2024-05-02T00:00:00Z\""));
  const std::string file = dir_.Write("bans.jsonl", exported).string();

  const std::string to = NewDatabase("to.db");
  EXPECT_EQ(Run({"import", file, "--dry-run", "--database", to}), kExitOk);
  EXPECT_EQ(out_.str(), "would import 2 bans, 0 there already (dry run: nothing written)\n");
  EXPECT_EQ(Run({"import", file, "--database", to}), kExitOk);
  EXPECT_EQ(out_.str(), "imported 2 bans, 0 there already\n");
  EXPECT_EQ(Run({"import", file, "--database", to}), kExitOk);
  EXPECT_EQ(out_.str(), "imported 0 bans, 2 there already\n");
  // The bans arrive whole: refs, times, the lift.
  EXPECT_EQ(Run({"export", "--database", to}), kExitOk);
  EXPECT_EQ(out_.str(), exported);

  const std::string list = dir_.Write("list.txt", "# from our old server\n8\n9\r\n9\n\n").string();
  EXPECT_EQ(Run({"import", list, "--database", to}), kExitOk);
  EXPECT_EQ(out_.str(), "imported 1 ban, 2 listed players banned already\n");
  EXPECT_EQ(Run({"bans", "--database", to}), kExitOk);
  EXPECT_THAT(out_.str(), StartsWith("9  permanent  cli:alice  2024-05-01T12:00:00Z  imported from list.txt\n"));

  // A bad line anywhere imports nothing.
  const std::string header = exported.substr(0, exported.find('\n') + 1);
  const struct {
    std::string text;
    const char* error;
  } bad[] = {
      {header + "{\"playerId\":\"0\",\"reason\":\"x\"}\n", "bad.jsonl:2: "},
      {header + "{\"playerId\":\"6\",\"reason\":\"x\",\"madeAt\":\"yesterday\"}\n", "bad.jsonl:2: madeAt: "},
      {header + "{\"playerId\":\"6\",\"reason\":\"x\"}\nnot json\n", "bad.jsonl:3: not a JSON object"},
      {"{\"format\":\"palisard-service-bans\",\"version\":2}\n", "format version 2 is newer"},
      {"{\"format\":\"palisard-service-bans\",\"version\":0}\n", "holds no format version"},
      {"6\n6x\n", "bad.jsonl:2: '6x' is not a community id"},
  };
  for (const auto& c : bad) {
    dir_.Write("bad.jsonl", c.text);
    EXPECT_EQ(Run({"import", (dir_.path() / "bad.jsonl").string(), "--database", to}), kExitBadInput) << c.text;
    EXPECT_THAT(Error(), HasSubstr(c.error));
  }
  EXPECT_EQ(Run({"show", "6", "--database", to}), kExitOk);
  EXPECT_EQ(out_.str(), "nothing on record for 6\n");
}

}  // namespace
}  // namespace palisard
