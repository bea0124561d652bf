// The AI settings form's rules: which base URL and key a draft stands for,
// validation messages, when saving must first provision a model, and model
// size labels.
#include "features/settings/settings_form.h"

#include <gtest/gtest.h>

namespace peltrix::settings {
namespace {

// For ollama and custom the typed URL is used with surrounding spaces and newlines trimmed;
// lmstudio and openai ignore it, even when empty, and yield their fixed URL.
TEST(SettingsForm, TheEffectiveBaseUrlIsTypedOnlyForProvidersWithoutAFixedOne) {
  struct Case {
    const char* provider;
    const char* typed;
    const char* expected;
  } cases[] = {
      {"ollama", "  http://gpu-box:11434/v1 \n", "http://gpu-box:11434/v1"},
      {"custom", " https://example.org/v1", "https://example.org/v1"},
      {"lmstudio", "http://ignored", "http://localhost:1234/v1"},
      {"openai", "", "https://api.openai.com/v1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(effectiveBaseUrl(c.provider, c.typed), c.expected) << c.provider;
  }
}

TEST(SettingsForm, AKeyIsKeptOnlyWhereTheProviderUsesOne) {
  // openai keeps the trimmed key; ollama drops a leftover key; custom keeps it only when the third
  // argument is true.
  EXPECT_EQ(effectiveApiKey("openai", "  sk-abc ", false), "sk-abc");
  EXPECT_EQ(effectiveApiKey("ollama", "sk-left-over", false), "");
  EXPECT_EQ(effectiveApiKey("custom", " sk-abc", true), "sk-abc");
  EXPECT_EQ(effectiveApiKey("custom", "sk-abc", false), "");
}

TEST(SettingsForm, ValidationMessages) {
  // Whitespace alone counts as empty and gives "Required"; a bare path such as "/v1" is not a
  // valid URL; a valid URL with surrounding spaces passes.
  EXPECT_EQ(validateBaseUrl("   "), std::optional<std::string>("Required"));
  EXPECT_EQ(validateBaseUrl("not a url"), std::optional<std::string>("Enter a valid URL"));
  EXPECT_EQ(validateBaseUrl("/v1"), std::optional<std::string>("Enter a valid URL"));
  EXPECT_EQ(validateBaseUrl(" http://localhost:11434/v1 "), std::nullopt);
  EXPECT_EQ(validateApiKey("openai", " "),
            std::optional<std::string>("API key is required for OpenAI"));
  EXPECT_EQ(validateApiKey("openai", "sk-1"), std::nullopt);
  // "custom" asks for a key only through its own switch, never here.
  EXPECT_EQ(validateApiKey("custom", ""), std::nullopt);
  EXPECT_EQ(validateApiKey("ollama", ""), std::nullopt);
  EXPECT_EQ(validateModel("\t"), std::optional<std::string>("Required"));
  EXPECT_EQ(validateModel("qwen2.5:7b"), std::nullopt);
}

// Provisioning needs ollama, a curated tag, and an installed state that is unknown or false; only
// a known true skips it.
TEST(SettingsForm, OnlyACuratedOllamaModelNotKnownToBeInstalledIsProvisioned) {
  EXPECT_TRUE(needsProvisioning("ollama", "qwen2.5:7b", std::nullopt));
  EXPECT_TRUE(needsProvisioning("ollama", "qwen2.5:7b", false));
  EXPECT_FALSE(needsProvisioning("ollama", "qwen2.5:7b", true));
  EXPECT_FALSE(needsProvisioning("ollama", "llama3:8b-typed-by-hand", false));
  // Tags are compared exactly.
  EXPECT_FALSE(needsProvisioning("ollama", "Qwen2.5:7b", false));
  EXPECT_FALSE(needsProvisioning("custom", "qwen2.5:7b", false));
}

// Absent, zero and negative sizes give no label; sizes below 1,000,000,000 bytes show rounded
// whole decimal megabytes, so 499,999 gives "0 MB" and 999,999,999 gives "1000 MB"; from
// 1,000,000,000 on, gigabytes with one decimal.
TEST(SettingsForm, ModelSizeLabels) {
  struct Case {
    std::optional<std::int64_t> bytes;
    std::optional<std::string> label;
  } cases[] = {
      {std::nullopt, std::nullopt}, {0, std::nullopt},
      {-5, std::nullopt},           {499'999, "0 MB"},
      {850'400'000, "850 MB"},      {999'999'999, "1000 MB"},
      {1'000'000'000, "1.0 GB"},    {4'700'000'000, "4.7 GB"},
      {20'000'000'000, "20.0 GB"},
  };
  for (const Case& c : cases) {
    // Prints -1 for an absent size so a failure names its case.
    EXPECT_EQ(modelSizeLabel(c.bytes), c.label) << (c.bytes ? *c.bytes : -1);
  }
}

}  // namespace
}  // namespace peltrix::settings
