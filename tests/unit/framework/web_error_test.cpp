/*
 * Checks two mappings onto the status numbers of a failed page load: web_error_status takes a
 * GError from GIO, libsoup or WebKit together with TLS certificate flags, and http_error_status
 * takes an HTTP status and may answer that there is no failure. Both tables compare plain
 * integers, so renumbering the enum breaks rows even when the mapping itself is unchanged.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "velmo/framework/native.h"

namespace velmo::framework {
namespace {

// A code has meaning only within its domain, so a row needs both. tls_flags matters for the
// certificate rows and is 0 elsewhere.
struct Row {
  const char* what;
  GQuark domain;
  int code;
  unsigned tls_flags;
  int status;
};

TEST(WebErrorStatus, MapsEngineErrorsOntoStatusNumbers) {
  // The certificate rows share one domain and code, so the flags alone decide: expired gives 2, a
  // bad identity 1, and both together 1. With no flags the answer is 5, the same as for an unknown
  // CA.
  const Row rows[] = {
      {"refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, 0, 12},
      {"unknown host", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, 0, 13},
      {"resolver temporary failure", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, 0, 13},
      {"cancelled by the engine", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, 0, 14},
      {"cancelled by GIO", G_IO_ERROR, G_IO_ERROR_CANCELLED, 0, 14},
      {"interrupted by a policy change", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, 0, 14},
      {"reset", G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE, 0, 10},
      {"closed without reply", G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, 0, 11},
      {"timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, 0, 7},
      {"network unreachable", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, 0, 6},
      {"proxy wants credentials", G_IO_ERROR, G_IO_ERROR_PROXY_NEED_AUTH, 0, 18},
      {"garbage reply", SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_PARSING, 0, 8},
      {"redirect loop", SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, 0, 15},
      {"unknown CA", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, G_TLS_CERTIFICATE_UNKNOWN_CA, 5},
      {"bad identity", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, G_TLS_CERTIFICATE_BAD_IDENTITY, 1},
      {"expired", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, G_TLS_CERTIFICATE_EXPIRED, 2},
      {"revoked", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, G_TLS_CERTIFICATE_REVOKED, 4},
      {"not yet valid", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, G_TLS_CERTIFICATE_NOT_ACTIVATED, 5},
      // The name is the sharper complaint when a certificate has several faults.
      {"expired and misnamed", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE,
       G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_BAD_IDENTITY, 1},
      {"TLS without flags", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, 0, 5},
      {"engine failure", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, 0, 16},
      {"other GIO error", G_IO_ERROR, G_IO_ERROR_NOT_FOUND, 0, 0},
  };
  for (const auto& r : rows) {
    GError* e = g_error_new_literal(r.domain, r.code, "x");
    // An expectation rather than an assertion, so a mismatch still reaches the free below and the
    // remaining rows.
    EXPECT_EQ(static_cast<int>(web_error_status(e, r.tls_flags)), r.status) << r.what;
    g_error_free(e);
  }
  // A null error is valid input and gives Unknown.
  EXPECT_EQ(web_error_status(nullptr), WebErrorStatus::Unknown);
}

TEST(WebErrorStatus, AServerErrorStatusFailsTheNavigation) {
  // 0 is itself a failure status, the one for codes without a number of their own, so "no failure"
  // needs a different mark. Failures begin at 400: 399 gives none, 400 gives 0.
  const struct {
    unsigned http;
    int status;  // -1: the reply is no failure
  } rows[] = {
      {0, -1}, {200, -1}, {204, -1}, {304, -1}, {399, -1},  // no reply (a local page), success, redirects
      {400, 0}, {403, 0}, {404, 0}, {500, 0}, {503, 0}, {599, 0},
      {401, 17}, {407, 18},  // the two with a number of their own
  };
  for (const auto& r : rows) {
    // Tests whether the optional is set, not its value: 404 holds a status of 0 and must not be
    // taken for the empty answer that 200 gives.
    const auto got = http_error_status(r.http);
    EXPECT_EQ(got ? static_cast<int>(*got) : -1, r.status) << r.http;
  }
}

}  // namespace
}  // namespace velmo::framework
