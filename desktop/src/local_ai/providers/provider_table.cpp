/*
 * Keeps the fixed rows that describe each AI service and looks one up by its id. The rows own
 * nothing: their views, spans and function pointers refer to constants and functions that last as
 * long as the program, so a returned row pointer can be kept freely. The stream parser does so and
 * picks its paths from the row's wire format and flags. Rows are filled by position, so a field
 * added in the middle of AiProvider shifts the values behind it in every row, while omitted
 * trailing fields take the struct's defaults.
 */
#include "local_ai/providers/provider_table.hpp"

#include "local_ai/ai_errors.hpp"

namespace tavik::local_ai {
namespace {

// Joins string constants at compile time.
template <const std::string_view&... Parts>
struct Joined {
  // The joined text needs static storage because the row keeps only a view of it. The extra
  // element stays zero and ends the text: a base of 20 bytes and a path of 23 give 44 elements.
  static constexpr auto storage = [] {
    constexpr std::size_t size = (Parts.size() + ... + 0);
    std::array<char, size + 1> out{};
    std::size_t at = 0;
    auto add = [&](std::string_view part) {
      for (const char c : part) out[at++] = c;
    };
    (add(Parts), ...);
    return out;
  }();
  // Leaves the closing zero out of the view, so 44 elements give 43 characters.
  static constexpr std::string_view value{storage.data(), storage.size() - 1};
};

constexpr std::string_view kHostedChatPath = "/v1/ai/chat/completions";

// Rows hold spans over these arrays, so they must not become temporaries or locals.
constexpr std::array<std::string_view, 1> kTavikModels{"tavik"};
constexpr std::array<std::string_view, 2> kZaiModels{"glm-5.3", "glm-5.3-flash"};

// Matches at the start only and expects lower case: "o3-mini" takes the effort, "openai/o3" does
// not.
bool openai_reasoning_model(std::string_view model) {
  return model.starts_with("gpt-5") || model.starts_with("o1") || model.starts_with("o3") || model.starts_with("o4");
}

// Searches the whole name, so an id with a prefix such as "models/gemini-2.5-flash" matches too.
bool gemini_reasoning_model(std::string_view model) {
  return model.find("gemini-2.5") != std::string_view::npos || model.find("gemini-3") != std::string_view::npos;
}

using Auth = AiAuthKind;
using Effort = AiEffortField;
using Wire = AiWireFormat;
// A bare none in a row is an empty optional; Auth::none and Effort::none are enum values.
constexpr std::nullopt_t none = std::nullopt;

}  // namespace

// clang-format off
const std::array<AiProvider, 10> AI_PROVIDERS{{
  {"tavik", "Tavik KI", Joined<kHostedAiBaseUrl, kHostedChatPath>::value,
   none, none, none, "max_tokens", kTavikModels, 32768, Auth::hosted, Wire::chat_completions,
   false, false, true, true, true, Effort::reasoning_effort, true},
  {"gemini", "Google Gemini", "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions",
   "https://generativelanguage.googleapis.com/v1beta/openai/models", none, "ai-key-gemini", none, {}, 65536,
   Auth::bearer, Wire::chat_completions, false, false, false, true, true, Effort::reasoning_effort, false,
   gemini_reasoning_model},
  {"openai", "OpenAI", "https://api.openai.com/v1/chat/completions",
   "https://api.openai.com/v1/models", none, "ai-key-openai", "max_completion_tokens", {}, 65536,
   Auth::bearer, Wire::chat_completions, false, false, false, false, false, Effort::reasoning_effort, false,
   openai_reasoning_model},
  {"anthropic", "Anthropic Claude", "https://api.anthropic.com/v1/messages",
   "https://api.anthropic.com/v1/models?limit=1000", none, "ai-key-anthropic", "max_tokens", {}, 64000,
   Auth::anthropic, Wire::messages, false, false, false, false, false},
  {"openrouter", "OpenRouter", "https://openrouter.ai/api/v1/chat/completions",
   "https://openrouter.ai/api/v1/models", "https://openrouter.ai/api/v1/key", "ai-key-openrouter", none, {}, 65536,
   Auth::bearer, Wire::chat_completions, false, false, false, false, false, Effort::reasoning_object, false,
   nullptr, true},
  {"mistral", "Mistral AI", "https://api.mistral.ai/v1/chat/completions",
   "https://api.mistral.ai/v1/models", none, "ai-key-mistral", none, {}, 65536,
   Auth::bearer, Wire::chat_completions, false, false, false, false, true},
  {"groq", "Groq", "https://api.groq.com/openai/v1/chat/completions",
   "https://api.groq.com/openai/v1/models", none, "ai-key-groq", none, {}, 65536,
   Auth::bearer, Wire::chat_completions, false, false, false, false, false},
  {"zai", "GLM (Z.ai Coding Plan)", "https://api.z.ai/api/coding/paas/v4/chat/completions",
   none, none, "glm-coding-plan-api-key", "max_tokens", kZaiModels, 32768,
   Auth::bearer, Wire::chat_completions, false, true, true, false, false, Effort::none, false, nullptr, false,
   false},
  {"ollama", "Ollama", "http://127.0.0.1:11434/api/chat",
   "http://127.0.0.1:11434/api/tags", none, none, none, {}, 65536,
   Auth::none, Wire::ndjson_chat, true, false, false, false, true},
  {"lmstudio", "LM Studio", "http://127.0.0.1:1234/v1/chat/completions",
   "http://127.0.0.1:1234/v1/models", none, none, none, {}, 65536,
   Auth::none, Wire::chat_completions, true, false, false, false, false},
}};
// clang-format on

Result<const AiProvider*> find_ai_provider(std::optional<std::string_view> id) {
  // Only an absent id selects the default. An empty string counts as given and ends in the error
  // below.
  const std::string_view wanted = id.value_or(kDefaultAiProviderId);
  for (const AiProvider& row : AI_PROVIDERS) {
    // Points into the constant array, so the caller neither frees nor copies the row.
    if (row.id == wanted) return &row;
  }
  return fail(errors::AI_REQUEST_INVALID);
}

}  // namespace tavik::local_ai
