#include "tls_layer.h"

namespace node {
namespace {

bool usable(const OFCondition& condition, const std::string& subject, std::string& why) {
    if (condition.good()) return true;
    why = subject + ": " + condition.text();
    return false;
}

}  // namespace

std::unique_ptr<DcmTLSTransportLayer> makeTlsLayer(const TlsSettings& tls, T_ASC_NetworkRole role, std::string& why) {
    auto layer = std::make_unique<DcmTLSTransportLayer>(role, nullptr, OFTrue);
    if (!*layer) {
        why = "TLS can't be set up";
        return nullptr;
    }
    // An encrypted key then fails to load, rather than waiting for a password on a terminal.
    layer->setPrivateKeyPasswd("");
    if (!usable(layer->setPrivateKeyFile(tls.privateKey.c_str(), DCF_Filetype_PEM), tls.privateKey, why) ||
        !usable(layer->setCertificateFile(tls.certificate.c_str(), DCF_Filetype_PEM), tls.certificate, why))
        return nullptr;
    if (!layer->checkPrivateKeyMatchesCertificate()) {
        why = tls.privateKey + ": not the key of " + tls.certificate;
        return nullptr;
    }
    for (const std::string& trusted : tls.trusted)
        if (!usable(layer->addTrustedCertificateFile(trusted.c_str(), DCF_Filetype_PEM), trusted, why)) return nullptr;
    if (!usable(layer->setTLSProfile(TSP_Profile_BCP195_ND), "TLS profile", why) ||
        !usable(layer->activateCipherSuites(), "TLS cipher suites", why))
        return nullptr;
    const bool optional = role == NET_ACCEPTOR && !tls.senderCertificateRequired;
    layer->setCertificateVerification(optional ? DCV_checkCertificate : DCV_requireCertificate);
    return layer;
}

}  // namespace node
