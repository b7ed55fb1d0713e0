// The toolkit's TLS layer, made from a node's TLS settings once, as it starts.
#pragma once

#include "node_settings.h"

#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmtls/tlslayer.h>

#include <memory>
#include <string>

namespace node {

// A layer for the side role (NET_ACCEPTOR receiving, NET_REQUESTOR forwarding): the node's
// certificate and key, the trusted certificates, the peer's certificate checked against them
// (required, but for a sender when the settings allow one without); null, with why, when a
// file can't be used.
std::unique_ptr<DcmTLSTransportLayer> makeTlsLayer(const TlsSettings& tls, T_ASC_NetworkRole role, std::string& why);

}  // namespace node
