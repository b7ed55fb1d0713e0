// The toolkit's TLS layer, made from a node's TLS settings once, as it starts.
#pragma once

#include "node_settings.h"

#include <dcmtk/dcmtls/tlslayer.h>

#include <memory>
#include <string>

namespace lorvane::node {

// Each layer holds the node's certificate and key and checks the peer's certificate against
// the trusted ones; null, with why, when a file can't be used.

// For associations taken: a sender without a certificate is refused, unless the settings
// allow one.
std::unique_ptr<DcmTLSTransportLayer> makeReceivingTlsLayer(const TlsSettings& tls, std::string& why);

// For associations opened to host: its certificate must also name host (address or DNS name).
std::unique_ptr<DcmTLSTransportLayer> makeForwardingTlsLayer(const TlsSettings& tls, const std::string& host,
                                                             std::string& why);

}  // namespace lorvane::node
