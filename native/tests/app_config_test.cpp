// The page's content-security policy: where the page may send requests.
#include <gtest/gtest.h>

#include "shell/app_config.h"

namespace velunara {
namespace {

std::string connect_src(const std::string& policy) {
  auto start = policy.find("connect-src ");
  return policy.substr(start, policy.find(';', start) - start);
}

TEST(ContentSecurityPolicy, ConnectsOnlyToOurSchemesAndTheWebServiceSetAtBuildTime) {
  EXPECT_EQ(connect_src(content_security_policy({})), "connect-src 'self' velunara: velunara-asset: blob: data:");
  EXPECT_EQ(connect_src(content_security_policy({"", ""})), "connect-src 'self' velunara: velunara-asset: blob: data:");
  EXPECT_EQ(connect_src(content_security_policy({"https://api.example.org/v1/", " https://secours.example.org:8443"})),
            "connect-src 'self' velunara: velunara-asset: blob: data: https://api.example.org "
            "https://secours.example.org:8443");

  struct Case {
    const char* address;
    std::optional<std::string> origin;
  } cases[] = {
      {"https://api.example.org", "https://api.example.org"},
      {"http://127.0.0.1:8080/x?y#z", "http://127.0.0.1:8080"},
      {"https://[::1]:9/", "https://[::1]:9"},
      {"https:", std::nullopt},
      {"https://", std::nullopt},
      {"ftp://example.org", std::nullopt},
      {"example.org", std::nullopt},
      // Would add a source or a directive of its own to the policy.
      {"https://a.org; script-src *", std::nullopt},
      {"https://a.org https:", std::nullopt},
      {"https://a.org'", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(web_origin(c.address), c.origin) << c.address;
}

}  // namespace
}  // namespace velunara
