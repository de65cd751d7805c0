// Load failures mapped onto the web error status numbers the program's pages and offline
// handling speak. The mapping of the engine's own errors is in native.h.
#pragma once

#include <optional>

namespace velmo::framework {

enum class WebErrorStatus : int {
  Unknown = 0,
  CertificateCommonNameIsIncorrect = 1,
  CertificateExpired = 2,
  ClientCertificateContainsErrors = 3,
  CertificateRevoked = 4,
  CertificateIsInvalid = 5,
  ServerUnreachable = 6,
  Timeout = 7,
  ErrorHttpInvalidServerResponse = 8,
  ConnectionAborted = 9,
  ConnectionReset = 10,
  Disconnected = 11,
  CannotConnect = 12,
  HostNameNotResolved = 13,
  OperationCanceled = 14,
  RedirectFailed = 15,
  UnexpectedError = 16,
  ValidAuthenticationCredentialsRequired = 17,
  ValidProxyAuthenticationRequired = 18,
};

// The status for a load that the server answered with an error status (400 and above);
// nothing for any other reply.
std::optional<WebErrorStatus> http_error_status(unsigned http_status);

}  // namespace velmo::framework
