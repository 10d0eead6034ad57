#include "store/database_url.h"

#include <gtest/gtest.h>

namespace palisard {
namespace {

TEST(DatabaseUrlTest, SqliteFileOrPostgresAndThePasswordHidden) {
  const struct {
    const char* url;
    const char* sqlitePath;  // nullptr: PostgreSQL
    const char* shown;
  } cases[] = {
      {"palisard-service.db", "palisard-service.db", "palisard-service.db"},
      {"sqlite:/var/lib/x.db", "/var/lib/x.db", "sqlite:/var/lib/x.db"},
      {"postgres.db", "postgres.db", "postgres.db"},  // a file, whatever its name
      {"postgresql://bans:secret@db.test/bans", nullptr, "postgresql://bans:***@db.test/bans"},
      {"postgres://bans@db.test:5432/bans", nullptr, "postgres://bans@db.test:5432/bans"},
      {"postgresql:///bans?host=/run&password=se:cr@t&user=b", nullptr,
       "postgresql:///bans?host=/run&password=***&user=b"},
      {"postgresql:///bans?password=last", nullptr, "postgresql:///bans?password=***"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> path = SqlitePath(c.url);
    EXPECT_EQ(path.value_or("(postgres)"), c.sqlitePath ? c.sqlitePath : "(postgres)") << c.url;
    EXPECT_EQ(ShownDatabase(c.url), c.shown) << c.url;
  }
}

}  // namespace
}  // namespace palisard
