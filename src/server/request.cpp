/*
 * Writes a middleware refusal; it is skipped without a writer, and the body is empty when Error is
 * unset.
 */
#include "server/request.h"

namespace tunnelgauge::server {

void Request::Fail(int status) {
  if (ResponseWriter == nullptr) return;
  ResponseWriter->SetHeader("Content-Type", "text/html");
  ResponseWriter->WriteHeader(status);
  if (Error) ResponseWriter->Write(Error->Text());
}

}  // namespace tunnelgauge::server
