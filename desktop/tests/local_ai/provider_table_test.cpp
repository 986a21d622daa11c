/*
 * Checks the provider table and the lookup into it. The first test walks the rows of AI_PROVIDERS
 * and holds each one to the rules that tie sign-in kind, key account and URLs together, then pins
 * the order of the ids. The second looks rows up through find_ai_provider, which yields either a
 * pointer to a row or an error.
 */
#include <gtest/gtest.h>

#include <set>

#include "local_ai/ai_errors.hpp"
#include "local_ai/providers/provider_table.hpp"

namespace tavik::local_ai {
namespace {

TEST(AiProviderTable, RowsInOrderWithConsistentAuthAndKeys) {
  std::vector<std::string_view> ids;
  for (const AiProvider& row : AI_PROVIDERS) {
    ids.push_back(row.id);
    const bool takes_key = row.auth == AiAuthKind::bearer || row.auth == AiAuthKind::anthropic;
    EXPECT_EQ(row.key_account.has_value(), takes_key) << row.id;
    if (row.local) {
      EXPECT_EQ(row.auth, AiAuthKind::none) << row.id;
      EXPECT_TRUE(row.chat_url.starts_with("http://127.0.0.1:")) << row.id;
    } else {
      EXPECT_TRUE(row.chat_url.starts_with("https://")) << row.id;
    }
    // Model lists and key checks live on the chat endpoint's host.
    const auto origin = row.chat_url.substr(0, row.chat_url.find('/', row.chat_url.find("//") + 2));
    for (const auto& other : {row.models_url, row.key_check_url}) {
      if (other) {
        EXPECT_TRUE(other->starts_with(origin)) << row.id << " " << *other;
      }
    }
  }
  EXPECT_EQ(ids, (std::vector<std::string_view>{"tavik", "gemini", "openai", "anthropic", "openrouter", "mistral",
                                                "groq", "zai", "ollama", "lmstudio"}));
  // A set drops duplicates, so equal sizes mean no id occurs twice.
  EXPECT_EQ(std::set<std::string_view>(ids.begin(), ids.end()).size(), ids.size());
  EXPECT_EQ(AI_PROVIDERS[0].chat_url, std::string(kHostedAiBaseUrl) + "/v1/ai/chat/completions");
}

TEST(AiProviderTable, FindComparesWholeIdExactly) {
  struct Case {
    std::optional<std::string_view> id;
    std::string_view found;  // empty: refused
  };
  // An absent id selects "zai", while an empty one is refused. Case, surrounding blanks and a mere
  // prefix also count as mismatches.
  const Case cases[] = {
      {std::nullopt, "zai"}, {"openai", "openai"}, {"lmstudio", "lmstudio"}, {"", ""},
      {"OpenAI", ""},        {" openai", ""},      {"openai ", ""},          {"open", ""},
  };
  for (const Case& c : cases) {
    const auto row = find_ai_provider(c.id);
    if (c.found.empty()) {
      ASSERT_FALSE(row) << c.id.value_or("<absent>");
      EXPECT_EQ(row.error(), make_error(errors::AI_REQUEST_INVALID));
    } else {
      ASSERT_TRUE(row) << c.id.value_or("<absent>");
      EXPECT_EQ((*row)->id, c.found);
    }
  }
}

}  // namespace
}  // namespace tavik::local_ai
