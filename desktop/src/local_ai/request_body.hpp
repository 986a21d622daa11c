#pragma once
// The JSON body of one model call, in the request format of the provider's row.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "local_ai/agent_message.hpp"
#include "local_ai/providers/provider_table.hpp"

namespace tavik::local_ai {

// A checked request of one agent turn.
struct AiRequest {
  std::vector<AgentMessage> messages;
  std::vector<ToolSpec> tools;
  std::string model;
  std::string effort;  // "low", "high" or "max"
  std::uint32_t max_tokens = 0;
};

// Features a run may switch off, one by one, when a provider refuses them.
struct AiFeatureSwitches {
  bool images = true;
  bool tools = true;
  bool thinking = true;
};

struct AiRequestBody {
  Json body;                                 // keys in ascending byte order at every depth
  std::optional<std::string> anthropic_beta;  // value of the "anthropic-beta" header, when one is needed
};

// Only the messages format can fail: AI_REQUEST_INVALID when no user entry is left.
Result<AiRequestBody> build_ai_request_body(const AiRequest& request, const AiProvider& row,
                                            const AiFeatureSwitches& switches);

Json build_openai_tools_json(const std::vector<ToolSpec>& tools);
Json build_anthropic_image_block(const ImagePart& picture);
// The arguments text as a JSON object; {} for anything that is not a JSON object.
Json parse_tool_arguments_object(std::string_view arguments);
// Content blocks of a stored messages-format reasoning, or nothing when any element is unusable.
std::optional<std::vector<Json>> parse_anthropic_reasoning_blocks(const Json& values);

// Whether the messages format sends "output_config" for this model.
bool model_takes_output_effort(std::string_view model);

}  // namespace tavik::local_ai
