#include "support/system_proxy.h"

// First: it brings winsock2.h, which must come before windows.h.
#include "support/local_server.h"

#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <stdexcept>

#include "support/win32/internet_settings.h"

namespace brelvix::testing {

struct SystemProxy::Saved {
  win32::ConnectionSettings settings;
};

namespace {

// Internet Options name a proxy as host:port.
std::string host_port(const std::string& proxy_url) {
  return proxy_url.substr(proxy_url.find("://") + 3);
}

}  // namespace

SystemProxy::SystemProxy(Sandbox& sandbox, const std::string& proxy_url)
    : SystemProxy(sandbox, Settings{proxy_url, proxy_url, {}}) {}

SystemProxy::SystemProxy(Sandbox&, const Settings& settings) : saved_(std::make_unique<Saved>()) {
  std::string proxy;
  if (settings.http == settings.https) {
    proxy = host_port(settings.http);
  } else {
    if (!settings.http.empty()) proxy = "http=" + host_port(settings.http);
    if (!settings.https.empty()) {
      proxy += (proxy.empty() ? "https=" : ";https=") + host_port(settings.https);
    }
  }
  std::string bypass = "<-loopback>";
  for (const std::string& host : settings.direct_hosts) bypass += ";" + host;
  if (!saved_->settings.set(win32::connection_settings(
          win32::kDirectConnection | win32::kManualProxy, proxy, bypass))) {
    throw std::runtime_error("cannot set the user's proxy");
  }
}

SystemProxy::~SystemProxy() = default;

// The CA in the current user's "Root" store, where Schannel looks for trust.
struct TrustedTestCa::Added {
  HCERTSTORE store = nullptr;
  PCCERT_CONTEXT certificate = nullptr;
  ~Added() {
    if (certificate != nullptr) CertDeleteCertificateFromStore(certificate);
    if (store != nullptr) CertCloseStore(store, 0);
  }
};

TrustedTestCa::TrustedTestCa(Sandbox& sandbox) : added_(std::make_unique<Added>()) {
  // The user's trusted roots, which Windows itself goes by. A CA file would do
  // as well, but libcurl's Schannel code then matches the server by the
  // certificate's DNS names only, and these servers are reached by address.
  sandbox.set_env("SSL_CERT_FILE", nullptr);
  std::string pem = read_file(test_certificates().ca_file);
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    throw std::runtime_error("the test CA is not PEM");
  }
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                       der.data(), &size, nullptr, nullptr);
  added_->store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (added_->store == nullptr ||
      !CertAddEncodedCertificateToStore(added_->store, X509_ASN_ENCODING, der.data(), size,
                                        CERT_STORE_ADD_REPLACE_EXISTING, &added_->certificate)) {
    throw std::runtime_error("cannot add the test CA to the user's trusted roots");
  }
}

TrustedTestCa::~TrustedTestCa() = default;

}  // namespace brelvix::testing
