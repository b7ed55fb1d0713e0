/*
 * Builds the TLS layers for both directions from the same settings. makeTlsLayer() loads the key,
 * certificate and trusted certificates and sets the protocol profile, stopping at the first
 * failure with why filled in. The two public functions then add how strictly the peer's
 * certificate is checked.
 */
#include "tls_layer.h"

#include "texts/node_messages.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace lorvane::node {
namespace {

bool usable(const OFCondition& condition, const std::string& subject, std::string& why) {
    if (condition.good()) return true;
    why = subject + ": " + condition.text();
    return false;
}

std::unique_ptr<DcmTLSTransportLayer> makeTlsLayer(const TlsSettings& tls, T_ASC_NetworkRole role, std::string& why) {
    auto layer = std::make_unique<DcmTLSTransportLayer>(role, nullptr, OFTrue);
    if (!*layer) {
        why = texts::kTlsCantBeSetUp;
        return nullptr;
    }
    // An encrypted key then fails to load, rather than waiting for a password on a terminal.
    layer->setPrivateKeyPasswd("");
    if (!usable(layer->setPrivateKeyFile(tls.privateKey.c_str(), DCF_Filetype_PEM), tls.privateKey, why) ||
        !usable(layer->setCertificateFile(tls.certificate.c_str(), DCF_Filetype_PEM), tls.certificate, why))
        return nullptr;
    // Needs both files loaded, so it comes after them. Each can be valid by itself and still not
    // belong to the other.
    if (!layer->checkPrivateKeyMatchesCertificate()) {
        why = texts::notTheKeyOf(tls.privateKey, tls.certificate);
        return nullptr;
    }
    for (const std::string& trusted : tls.trusted)
        if (!usable(layer->addTrustedCertificateFile(trusted.c_str(), DCF_Filetype_PEM), trusted, why)) return nullptr;
    // The profile picks the cipher suites and the second call puts them into effect, so the order
    // can't be turned round.
    if (!usable(layer->setTLSProfile(TSP_Profile_BCP195_ND), texts::kTlsProfile, why) ||
        !usable(layer->activateCipherSuites(), texts::kTlsCipherSuites, why))
        return nullptr;
    return layer;
}

}  // namespace

std::unique_ptr<DcmTLSTransportLayer> makeReceivingTlsLayer(const TlsSettings& tls, std::string& why) {
    auto layer = makeTlsLayer(tls, NET_ACCEPTOR, why);
    // Where no certificate is required, one that a sender does present is still verified.
    if (layer)
        layer->setCertificateVerification(tls.senderCertificateRequired ? DCV_requireCertificate
                                                                         : DCV_checkCertificate);
    return layer;
}

std::unique_ptr<DcmTLSTransportLayer> makeForwardingTlsLayer(const TlsSettings& tls, const std::string& host,
                                                             std::string& why) {
    auto layer = makeTlsLayer(tls, NET_REQUESTOR, why);
    if (!layer) return nullptr;
    layer->setCertificateVerification(DCV_requireCertificate);
    // The peer's certificate must name the host connected to: its address, or its DNS name.
    X509_VERIFY_PARAM* checks = SSL_CTX_get0_param(layer->getNativeHandle());
    // A wildcard must stand for a whole label, so a name like node*.lan matches nothing.
    X509_VERIFY_PARAM_set_hostflags(checks, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // Text that does not parse as an IP address fails the first call and is then taken as a DNS
    // name. The address must be tried first, or it would be compared with DNS names. The name is
    // fixed in the layer, so each host needs its own.
    if (X509_VERIFY_PARAM_set1_ip_asc(checks, host.c_str()) != 1 &&
        X509_VERIFY_PARAM_set1_host(checks, host.c_str(), 0) != 1) {
        why = texts::cantCheckCertificatesFor(host);
        return nullptr;
    }
    return layer;
}

}  // namespace lorvane::node
