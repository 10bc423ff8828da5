// The page's content-security policy: where the page may send requests.
#include <gtest/gtest.h>

#include "shell/app_config.h"

namespace velunara {
namespace {

// Cuts one directive out of the policy, up to but not including the next semicolon. If no
// semicolon follows, find gives npos and the rest of the text is kept. If the directive is absent,
// substr throws std::out_of_range and the test fails.
std::string connect_src(const std::string& policy) {
  auto start = policy.find("connect-src ");
  return policy.substr(start, policy.find(';', start) - start);
}

TEST(ContentSecurityPolicy, ConnectsOnlyToOurSchemesAndTheWebServiceSetAtBuildTime) {
  EXPECT_EQ(connect_src(content_security_policy({})), "connect-src 'self' velunara: velunara-asset: blob: data:");
  // Two empty addresses count as none set: the list equals the one above, with no stray space at
  // its end.
  EXPECT_EQ(connect_src(content_security_policy({"", ""})), "connect-src 'self' velunara: velunara-asset: blob: data:");
  // Only the origin is added: the path /v1/ goes, the port 8443 stays, and the leading space of
  // the second address does not get it refused.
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
  // Compared as an optional, so a refused address must give nullopt; an empty string would fail.
  for (const auto& c : cases) EXPECT_EQ(web_origin(c.address), c.origin) << c.address;
}

TEST(Permissions, OnlyTheMicrophoneAndOnlyForOurPage) {
  struct Case {
    PermissionAsked asked;
    const char* uri;
    const char* test_micro;
    bool granted;
  } cases[] = {
      {PermissionAsked::Microphone, "velunara://app/?fenetre=atelier&doc=d1", "", true},
      {PermissionAsked::Microphone, "velunara://app/", "factice", true},
      {PermissionAsked::Microphone, "velunara://app/", "refuse", false},
      {PermissionAsked::Camera, "velunara://app/", "", false},
      {PermissionAsked::Other, "velunara://app/", "", false},
      {PermissionAsked::Microphone, "velunara://apple/", "", false},
      {PermissionAsked::Microphone, "velunara://app.evil/", "", false},
      {PermissionAsked::Microphone, "velunara://app", "", false},
      {PermissionAsked::Microphone, "https://example.org/", "", false},
      {PermissionAsked::Microphone, "", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(permission_granted(c.asked, c.uri, c.test_micro), c.granted) << c.uri << " " << c.test_micro;
}

// The mark goes last in the query but before a fragment. An old mark is taken out first, so
// qcm?rouverte=1&x=2 becomes qcm?x=2&rouverte=1 and marks do not pile up.
TEST(ReopenedPage, SamePageWithTheMarkOnceElseHome) {
  const struct {
    const char* uri;
    const char* expected;
  } cases[] = {
      {"velunara://app/", "velunara://app/?rouverte=1"},
      {"velunara://app/planning", "velunara://app/planning?rouverte=1"},
      {"velunara://app/?fenetre=atelier&doc=d1", "velunara://app/?fenetre=atelier&doc=d1&rouverte=1"},
      {"velunara://app/qcm?rouverte=1&x=2", "velunara://app/qcm?x=2&rouverte=1"},
      {"velunara://app/deck/a#haut", "velunara://app/deck/a?rouverte=1#haut"},
      {"velunara://apple/", "velunara://app/?rouverte=1"},
      {"https://example.org/", "velunara://app/?rouverte=1"},
      {"", "velunara://app/?rouverte=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(reopened_page_uri(c.uri), c.expected) << c.uri;
}

}  // namespace
}  // namespace velunara
