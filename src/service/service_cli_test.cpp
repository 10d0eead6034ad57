#include "service/service_cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "helpers/temp_dir.h"

namespace palisard {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the command line with its output caught and a server that records
// what it was asked to serve.
class ServiceCliTest : public ::testing::Test {
 protected:
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    CliContext context{out_, err_, kNow, "alice", [this](const ServeSettings& settings) {
                         served_ = settings;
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

  static constexpr UnixTime kNow = 1714564800;  // 2024-05-01T12:00:00Z
  TempDir dir_;
  std::ostringstream out_;
  std::ostringstream err_;
  std::optional<ServeSettings> served_;
};

TEST_F(ServiceCliTest, BadInputIsOneLineAndExitTwoBeforeAnythingIsDone) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"frobnicate"}, "unknown command 'frobnicate'"},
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
      {{"serve", "--listen", "localhost:80"}, "--listen: 'localhost:80' is not an address and port"},
      {{"--listen", "0.0.0.0:0"}, "--listen: '0.0.0.0:0' is not an address and port"},
      {{"--latest-version", "1.0.2"}, "latest-version and download-url are set together or not at all"},
      {{"--store-workers", "-1"}, "--store-workers: '-1' is not a number from 1 to 256"},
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
                                        "store-workers = 8\n")
                                 .string();
  ASSERT_EQ(Run({"--config", config, "--listen", "[::1]:8081"}), kExitOk) << err_.str();
  ASSERT_TRUE(served_);
  EXPECT_EQ(served_->listen, "[::1]:8081");
  EXPECT_EQ(served_->database, "postgresql://bans:secret@db.example.test/bans");
  EXPECT_EQ(served_->latestVersion, "1.0.2");
  EXPECT_EQ(served_->downloadUrl, "https://example.test/get palisard");
  EXPECT_EQ(served_->reportLimits.networkPerHour, 0.5);
  EXPECT_EQ(served_->storeWorkers, 8u);
  EXPECT_EQ(served_->headerDeadline, ServeSettings().headerDeadline);

  const struct {
    const char* file;
    const char* error;
  } bad[] = {
      {"listen 0.0.0.0:80\n", "service.conf:1: expected 'key = value'"},
      {"# colours\ncolour = red\n", "service.conf:2: unknown setting 'colour'"},
      {"listen = 0.0.0.0:80\nlisten = 0.0.0.0:81\n", "service.conf:2: listen is set twice"},
      {"network-burst = nan\n", "service.conf:1: network-burst: 'nan' is not a number from 1 to 1000000"},
      {"latest-version = 1.0.2\n", "service.conf: latest-version and download-url are set together"},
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
  EXPECT_THAT(out_.str(), HasSubstr("\n  dismiss  close an open case without a ban\n"));
  // Help wins over anything wrong beside it.
  EXPECT_EQ(Run({"ban", "not-an-id", "-h"}), kExitOk);
  EXPECT_THAT(out_.str(), StartsWith("usage: palisard-service ban ID --reason TEXT [--for DURATION] [--database URL]"));
  EXPECT_EQ(Run({"--help", "--listen"}), kExitOk);
  EXPECT_EQ(err_.str(), "");
}

}  // namespace
}  // namespace palisard
