#include "velmo/framework/native.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace velmo::framework {
namespace {

WebErrorStatus from_tls_flags(unsigned flags) {
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return WebErrorStatus::CertificateCommonNameIsIncorrect;
  if (flags & G_TLS_CERTIFICATE_EXPIRED) return WebErrorStatus::CertificateExpired;
  if (flags & G_TLS_CERTIFICATE_REVOKED) return WebErrorStatus::CertificateRevoked;
  return WebErrorStatus::CertificateIsInvalid;
}

WebErrorStatus from_io(int code) {
  switch (code) {
    case G_IO_ERROR_CONNECTION_REFUSED: return WebErrorStatus::CannotConnect;
    case G_IO_ERROR_HOST_NOT_FOUND: return WebErrorStatus::HostNameNotResolved;
    case G_IO_ERROR_CANCELLED: return WebErrorStatus::OperationCanceled;
    case G_IO_ERROR_TIMED_OUT: return WebErrorStatus::Timeout;
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE: return WebErrorStatus::ServerUnreachable;
    case G_IO_ERROR_BROKEN_PIPE: return WebErrorStatus::ConnectionReset;  // also CONNECTION_CLOSED
    // The server closed the connection before any reply.
    case G_IO_ERROR_PARTIAL_INPUT:
    case G_IO_ERROR_NOT_CONNECTED: return WebErrorStatus::Disconnected;
    case G_IO_ERROR_CLOSED: return WebErrorStatus::ConnectionAborted;
    case G_IO_ERROR_PROXY_AUTH_FAILED:
    case G_IO_ERROR_PROXY_NEED_AUTH: return WebErrorStatus::ValidProxyAuthenticationRequired;
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_NOT_ALLOWED: return WebErrorStatus::CannotConnect;
    case G_IO_ERROR_INVALID_DATA: return WebErrorStatus::ErrorHttpInvalidServerResponse;
    default: return WebErrorStatus::Unknown;
  }
}

}  // namespace

WebErrorStatus web_error_status(const GError* error, unsigned tls_flags) {
  if (!error) return WebErrorStatus::Unknown;
  const GQuark d = error->domain;
  const int code = error->code;
  if (d == G_IO_ERROR) return from_io(code);
  if (d == G_RESOLVER_ERROR) return WebErrorStatus::HostNameNotResolved;
  if (d == G_TLS_ERROR) {
    if (tls_flags) return from_tls_flags(tls_flags);
    if (code == G_TLS_ERROR_CERTIFICATE_REQUIRED) return WebErrorStatus::ClientCertificateContainsErrors;
    return WebErrorStatus::CertificateIsInvalid;
  }
  if (d == WEBKIT_NETWORK_ERROR) {
    if (code == WEBKIT_NETWORK_ERROR_CANCELLED) return WebErrorStatus::OperationCanceled;
    if (tls_flags) return from_tls_flags(tls_flags);
    return WebErrorStatus::UnexpectedError;
  }
  if (d == WEBKIT_POLICY_ERROR) {
    // A load replaced by a download or a policy decision ends like a cancelled one.
    if (code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) return WebErrorStatus::OperationCanceled;
    return WebErrorStatus::Unknown;
  }
  if (d == SOUP_SESSION_ERROR) {
    switch (code) {
      case SOUP_SESSION_ERROR_PARSING:
      case SOUP_SESSION_ERROR_ENCODING: return WebErrorStatus::ErrorHttpInvalidServerResponse;
      case SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS:
      case SOUP_SESSION_ERROR_REDIRECT_NO_LOCATION:
      case SOUP_SESSION_ERROR_REDIRECT_BAD_URI: return WebErrorStatus::RedirectFailed;
      default: return WebErrorStatus::UnexpectedError;
    }
  }
  if (tls_flags) return from_tls_flags(tls_flags);
  return WebErrorStatus::Unknown;
}

std::optional<WebErrorStatus> http_error_status(unsigned http_status) {
  if (http_status < 400) return std::nullopt;
  // Two numbers name a reply status of their own; no other says more than "unknown".
  if (http_status == 401) return WebErrorStatus::ValidAuthenticationCredentialsRequired;
  if (http_status == 407) return WebErrorStatus::ValidProxyAuthenticationRequired;
  return WebErrorStatus::Unknown;
}

}  // namespace velmo::framework
