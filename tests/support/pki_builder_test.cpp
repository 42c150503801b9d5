#include "tests/support/pki_builder.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>
#include <stdexcept>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace marqen::test {
namespace {

using crypto::UniquePtr;

crypto::X509Ptr parseCert(const Bytes& der) {
  const unsigned char* p = der.data();
  return crypto::X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

crypto::X509CrlPtr parseCrl(const Bytes& der) {
  const unsigned char* p = der.data();
  return crypto::X509CrlPtr(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
}

crypto::Pkcs12Ptr parsePfx(const Bytes& der) {
  const unsigned char* p = der.data();
  return crypto::Pkcs12Ptr(d2i_PKCS12(nullptr, &p, static_cast<long>(der.size())));
}

Bytes integerDer(const ASN1_INTEGER* value) {
  const int length = i2d_ASN1_INTEGER(value, nullptr);
  Bytes out(static_cast<std::size_t>(length > 0 ? length : 0));
  unsigned char* p = out.data();
  i2d_ASN1_INTEGER(value, &p);
  return out;
}

std::string text(const ASN1_STRING* value) {
  return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
          static_cast<std::size_t>(ASN1_STRING_length(value))};
}

// OpenSSL's verifier, with `root` trusted and `untrusted` as further certificates.
int verify(const Issued& leaf, const Issued& root, const std::vector<const Issued*>& untrusted,
           const Bytes* crl = nullptr) {
  crypto::X509StorePtr store(X509_STORE_new());
  X509_STORE_add_cert(store.get(), root.certificate.get());
  crypto::X509CrlPtr list;
  if (crl) {
    list = parseCrl(*crl);
    X509_STORE_add_crl(store.get(), list.get());
    X509_STORE_set_flags(store.get(), X509_V_FLAG_CRL_CHECK);
  }
  UniquePtr<STACK_OF(X509)> chain(sk_X509_new_null());
  for (const Issued* issued : untrusted)
    sk_X509_push(chain.get(), crypto::upRef(issued->certificate.get()).release());
  crypto::X509StoreCtxPtr ctx(X509_STORE_CTX_new());
  X509_STORE_CTX_init(ctx.get(), store.get(), leaf.certificate.get(), chain.get());
  const int ok = X509_verify_cert(ctx.get());
  const int error = X509_STORE_CTX_get_error(ctx.get());
  return ok == 1 ? X509_V_OK : (error == X509_V_OK ? -1 : error);
}

std::string findOpenSsl() {
  const char* path = std::getenv("PATH");
  std::string paths = path ? path : "/usr/bin";
  for (std::size_t start = 0; start <= paths.size();) {
    const std::size_t colon = std::min(paths.find(':', start), paths.size());
    const auto candidate = std::filesystem::path(paths.substr(start, colon - start)) / "openssl";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = colon + 1;
  }
  return "openssl";
}

// --- certificates ---------------------------------------------------------------------------

class PkiBuilderChain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new Issued(makeRootCa("Test Root"));
    intermediate_ = new Issued(makeIntermediateCa("Test Intermediate", *root_));
    end_ = new Issued(makeEndEntity("Alice", *intermediate_));
  }
  static void TearDownTestSuite() {
    delete end_;
    delete intermediate_;
    delete root_;
  }
  static Issued* root_;
  static Issued* intermediate_;
  static Issued* end_;
};
Issued* PkiBuilderChain::root_ = nullptr;
Issued* PkiBuilderChain::intermediate_ = nullptr;
Issued* PkiBuilderChain::end_ = nullptr;

TEST_F(PkiBuilderChain, VerifiesWithOpenSslAndHasCaShape) {
  EXPECT_EQ(verify(*end_, *root_, {intermediate_}), X509_V_OK);
  EXPECT_NE(verify(*end_, *root_, {}), X509_V_OK);  // the intermediate is really needed

  X509* root = root_->certificate.get();
  X509* end = end_->certificate.get();
  EXPECT_EQ(X509_check_ca(root), 1);
  EXPECT_EQ(X509_check_ca(intermediate_->certificate.get()), 1);
  EXPECT_EQ(X509_check_ca(end), 0);
  EXPECT_EQ(X509_get_key_usage(root),
            static_cast<std::uint32_t>(KU_KEY_CERT_SIGN | KU_CRL_SIGN | KU_DIGITAL_SIGNATURE));
  EXPECT_EQ(X509_get_key_usage(end), static_cast<std::uint32_t>(KU_DIGITAL_SIGNATURE));
  EXPECT_EQ(
      X509_EXTENSION_get_critical(X509_get_ext(root, X509_get_ext_by_NID(root, NID_key_usage, -1))),
      1);
  EXPECT_EQ(X509_get_signature_nid(end), NID_sha256WithRSAEncryption);

  // Names in encoded order: O first, CN last.
  const X509_NAME* subject = X509_get_subject_name(end);
  ASSERT_EQ(X509_NAME_entry_count(subject), 2);
  EXPECT_EQ(text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, 0))), "Marqen Test");
  EXPECT_EQ(text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, 1))), "Alice");
  EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(end),
                          X509_get_subject_name(intermediate_->certificate.get())),
            0);

  // Key identifiers link each certificate to its issuer, the root to itself.
  ASSERT_NE(X509_get0_authority_key_id(end), nullptr);
  EXPECT_EQ(ASN1_OCTET_STRING_cmp(X509_get0_authority_key_id(end),
                                  X509_get0_subject_key_id(intermediate_->certificate.get())),
            0);
  ASSERT_NE(X509_get0_authority_key_id(root), nullptr);
  EXPECT_EQ(ASN1_OCTET_STRING_cmp(X509_get0_authority_key_id(root), X509_get0_subject_key_id(root)),
            0);
}

TEST_F(PkiBuilderChain, PemAndKeyPemReadBack) {
  const std::string pem = end_->pem();
  EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
  crypto::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  crypto::X509Ptr fromPem(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_NE(fromPem, nullptr);
  EXPECT_EQ(X509_cmp(fromPem.get(), end_->certificate.get()), 0);
  const auto fromDer = parseCert(end_->der());
  ASSERT_NE(fromDer, nullptr);
  EXPECT_EQ(X509_cmp(fromDer.get(), end_->certificate.get()), 0);

  const std::string keyPem = end_->keyPem();
  EXPECT_EQ(keyPem.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  crypto::BioPtr keyBio(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())));
  crypto::EvpPkeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(X509_check_private_key(end_->certificate.get(), key.get()), 1);
}

TEST(PkiBuilderCertificate, SerialIsTheGivenMagnitudeOrRandom) {
  const auto serialDer = [](Bytes magnitude) {
    CertificateOptions options;
    options.subject = makeName({"CN=Serial"});
    options.serial = std::move(magnitude);
    return integerDer(
        X509_get0_serialNumber(issueCertificate(std::move(options)).certificate.get()));
  };
  EXPECT_EQ(serialDer({0x81, 0x02}), (Bytes{0x02, 0x03, 0x00, 0x81, 0x02}));
  EXPECT_EQ(serialDer({0x00, 0x00, 0x7F}), (Bytes{0x02, 0x01, 0x7F}));

  const Bytes first = serialDer({});
  const Bytes second = serialDer({});
  ASSERT_EQ(first.size(), 18u);  // 16 content bytes, no sign padding
  EXPECT_EQ(first[1], 16);
  EXPECT_GT(first[2], 0);
  EXPECT_LT(first[2], 0x80);
  EXPECT_NE(first, second);
}

TEST(PkiBuilderCertificate, ValidityTakesAnyUnixTime) {
  CertificateOptions options;
  options.subject = makeName({"CN=Old"});
  options.notBefore = -631152001;  // 1949-12-31 23:59:59 UTC
  options.notAfter = 10;           // 1970-01-01 00:00:10 UTC
  const Issued old = issueCertificate(std::move(options));
  const ASN1_TIME* notBefore = X509_get0_notBefore(old.certificate.get());
  const ASN1_TIME* notAfter = X509_get0_notAfter(old.certificate.get());
  EXPECT_EQ(ASN1_TIME_cmp_time_t(notBefore, -631152001), 0);
  EXPECT_EQ(ASN1_STRING_type(notBefore), V_ASN1_GENERALIZEDTIME);
  EXPECT_EQ(ASN1_STRING_type(notAfter), V_ASN1_UTCTIME);
  crypto::BioPtr bio(BIO_new(BIO_s_mem()));
  ASN1_TIME_print(bio.get(), notAfter);
  std::string printed(64, '\0');
  printed.resize(static_cast<std::size_t>(BIO_read(bio.get(), printed.data(), 64)));
  EXPECT_EQ(printed, "Jan  1 00:00:10 1970 GMT");

  options = {};
  options.subject = makeName({"CN=Late"});
  options.notAfter = 2524608000;  // 2050-01-01 00:00:00 UTC
  const Issued late = issueCertificate(std::move(options));
  EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notAfter(late.certificate.get()), 2524608000), 0);
  EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(late.certificate.get())), V_ASN1_GENERALIZEDTIME);
  // The default start lies a day back, so the certificate is valid now.
  EXPECT_LT(X509_cmp_current_time(X509_get0_notBefore(late.certificate.get())), 0);
  const std::time_t dayAgo = std::time(nullptr) - 86400;
  EXPECT_GT(ASN1_TIME_cmp_time_t(X509_get0_notBefore(late.certificate.get()), dayAgo - 60), 0);
  EXPECT_LT(ASN1_TIME_cmp_time_t(X509_get0_notBefore(late.certificate.get()), dayAgo + 60), 0);
}

TEST(PkiBuilderCertificate, ExtensionsCarryTheGivenValues) {
  const Issued root = makeRootCa("Extensions Root");
  CertificateOptions options;
  options.subject = makeName({"CN=Extensions"});
  options.issuer = &root;
  options.keyUsage = "critical,nonRepudiation,keyEncipherment";
  options.crlDistributionPoints = {"URI:http://127.0.0.1:8080/a.crl",
                                   "dirName:/C=IN/O=Acme, Inc./CN=CRL 1"};
  options.authorityInfoAccess = {"caIssuers;URI:http://127.0.0.1:8080/ca.cer"};
  options.extraExtensions = {{"extendedKeyUsage", "clientAuth,emailProtection"},
                             {"1.2.3.4.5", "DER:0500"}};
  options.digest = EVP_sha1();
  const Issued issued = issueCertificate(std::move(options));
  X509* cert = issued.certificate.get();

  EXPECT_EQ(X509_get_key_usage(cert),
            static_cast<std::uint32_t>(KU_NON_REPUDIATION | KU_KEY_ENCIPHERMENT));
  EXPECT_EQ(X509_get_extended_key_usage(cert),
            static_cast<std::uint32_t>(XKU_SSL_CLIENT | XKU_SMIME));
  EXPECT_EQ(X509_get_signature_nid(cert), NID_sha1WithRSAEncryption);

  UniquePtr<CRL_DIST_POINTS> points(static_cast<STACK_OF(DIST_POINT)*>(
      X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr)));
  ASSERT_EQ(sk_DIST_POINT_num(points.get()), 2);
  const GENERAL_NAME* uri =
      sk_GENERAL_NAME_value(sk_DIST_POINT_value(points.get(), 0)->distpoint->name.fullname, 0);
  ASSERT_EQ(uri->type, GEN_URI);
  EXPECT_EQ(text(uri->d.uniformResourceIdentifier), "http://127.0.0.1:8080/a.crl");
  const GENERAL_NAME* dirName =
      sk_GENERAL_NAME_value(sk_DIST_POINT_value(points.get(), 1)->distpoint->name.fullname, 0);
  ASSERT_EQ(dirName->type, GEN_DIRNAME);
  EXPECT_EQ(
      X509_NAME_cmp(dirName->d.directoryName, makeName({"C=IN", "O=Acme, Inc.", "CN=CRL 1"}).get()),
      0);

  UniquePtr<AUTHORITY_INFO_ACCESS> aia(static_cast<AUTHORITY_INFO_ACCESS*>(
      X509_get_ext_d2i(cert, NID_info_access, nullptr, nullptr)));
  ASSERT_EQ(sk_ACCESS_DESCRIPTION_num(aia.get()), 1);
  const ACCESS_DESCRIPTION* access = sk_ACCESS_DESCRIPTION_value(aia.get(), 0);
  EXPECT_EQ(OBJ_obj2nid(access->method), NID_ad_ca_issuers);
  EXPECT_EQ(text(access->location->d.uniformResourceIdentifier), "http://127.0.0.1:8080/ca.cer");

  UniquePtr<ASN1_OBJECT> oid(OBJ_txt2obj("1.2.3.4.5", 1));
  const int index = X509_get_ext_by_OBJ(cert, oid.get(), -1);
  ASSERT_GE(index, 0);
  EXPECT_EQ(text(X509_EXTENSION_get_data(X509_get_ext(cert, index))), std::string("\x05\x00", 2));
}

TEST(PkiBuilderCertificate, ExtensionsCanBeLeftOutOrReplaced) {
  CertificateOptions options;
  options.subject = makeName({"CN=Bare CA"});
  options.keyUsage = std::nullopt;
  options.basicConstraints = "critical,CA:TRUE";
  options.subjectKeyIdentifier = false;
  const Issued bareCa = issueCertificate(std::move(options));
  X509* ca = bareCa.certificate.get();
  EXPECT_EQ(X509_get_ext_by_NID(ca, NID_key_usage, -1), -1);
  EXPECT_EQ(X509_get_ext_by_NID(ca, NID_subject_key_identifier, -1), -1);
  // A self-signed certificate without SKI still gets a key identifier computed from its key.
  ASSERT_NE(X509_get0_authority_key_id(ca), nullptr);

  // An issuer without SKI is named by issuer and serial instead.
  const Issued child = makeEndEntity("Child", bareCa);
  UniquePtr<AUTHORITY_KEYID> aki(static_cast<AUTHORITY_KEYID*>(
      X509_get_ext_d2i(child.certificate.get(), NID_authority_key_identifier, nullptr, nullptr)));
  ASSERT_NE(aki, nullptr);
  EXPECT_EQ(aki->keyid, nullptr);
  ASSERT_NE(aki->serial, nullptr);
  EXPECT_EQ(ASN1_INTEGER_cmp(aki->serial, X509_get0_serialNumber(ca)), 0);
  EXPECT_EQ(verify(child, bareCa, {}), X509_V_OK);

  options = {};
  options.subject = makeName({"CN=No identifiers"});
  options.subjectKeyIdentifier = false;
  options.authorityKeyIdentifier = false;
  const Issued none = issueCertificate(std::move(options));
  EXPECT_EQ(X509_get_ext_by_NID(none.certificate.get(), NID_authority_key_identifier, -1), -1);

  options = {};
  options.subject = makeName({"CN=Bad"});
  options.keyUsage = "noSuchUsage";
  try {
    issueCertificate(std::move(options));
    ADD_FAILURE() << "a bad extension value was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("keyUsage"), std::string::npos) << error.what();
  }
  EXPECT_EQ(ERR_peek_error(), 0u);  // the error text was taken off OpenSSL's queue
}

// --- names and keys -------------------------------------------------------------------------

TEST(PkiBuilderName, EntriesKeepOrderTypesAndRelativeNames) {
  const auto built =
      makeName(std::vector<NameEntry>{{"C", "IN", V_ASN1_PRINTABLESTRING},
                                      {"O", "Acme"},
                                      {"CN", "Alice"},
                                      {"emailAddress", "alice@example.com", MBSTRING_UTF8, true},
                                      {"2.5.4.97", "VATIN-1"},
                                      {"CN", ""},
                                      {"OU", std::string(100, 'x')}});
  // Read back from DER, as the library will see it.
  unsigned char* der = nullptr;
  const int length = i2d_X509_NAME(built.get(), &der);
  ASSERT_GT(length, 0);
  const unsigned char* p = der;
  crypto::X509NamePtr name(d2i_X509_NAME(nullptr, &p, length));
  OPENSSL_free(der);
  ASSERT_EQ(X509_NAME_entry_count(name.get()), 7);

  const std::vector<int> rdn{0, 1, 2, 2, 3, 4, 5};
  const std::vector<int> types{V_ASN1_PRINTABLESTRING, V_ASN1_UTF8STRING, V_ASN1_UTF8STRING,
                               V_ASN1_IA5STRING,       V_ASN1_UTF8STRING, V_ASN1_UTF8STRING,
                               V_ASN1_UTF8STRING};
  for (int i = 0; i < 7; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name.get(), i);
    EXPECT_EQ(X509_NAME_ENTRY_set(entry), rdn[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(entry)), types[static_cast<std::size_t>(i)])
        << i;
  }
  EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(name.get(), 4))),
            NID_organizationIdentifier);
  EXPECT_EQ(ASN1_STRING_length(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name.get(), 5))), 0);

  const auto shorthand = makeName({"C=IN", "CN=a=b"});
  ASSERT_EQ(X509_NAME_entry_count(shorthand.get()), 2);
  EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(shorthand.get(), 0))),
            V_ASN1_PRINTABLESTRING);
  EXPECT_EQ(text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(shorthand.get(), 1))), "a=b");
  EXPECT_THROW(makeName({"CN"}), std::runtime_error);
  EXPECT_THROW(makeName({"noSuchField=x"}), std::runtime_error);
}

TEST(PkiBuilderKey, PoolIsReusedAndFreshKeysAreNew) {
  std::vector<crypto::EvpPkeyPtr> pooled;
  std::set<EVP_PKEY*> distinct;
  for (int i = 0; i < 5; ++i) {
    pooled.push_back(rsaKey());
    distinct.insert(pooled.back().get());
    EXPECT_EQ(EVP_PKEY_get_bits(pooled.back().get()), 2048);
    EXPECT_EQ(EVP_PKEY_get_base_id(pooled.back().get()), EVP_PKEY_RSA);
  }
  EXPECT_LT(distinct.size(), 5u) << "five keys from the pool must repeat one";
  const auto fresh = rsaKey(true);
  EXPECT_EQ(EVP_PKEY_get_bits(fresh.get()), 2048);
  for (const auto& key : pooled)
    EXPECT_NE(EVP_PKEY_eq(fresh.get(), key.get()), 1);
}

// --- revocation lists -----------------------------------------------------------------------

TEST_F(PkiBuilderChain, CrlIsSignedAndListsTheSerials) {
  CrlOptions options;
  options.revokedSerials = {{0x81, 0x02}, {0x05}};
  options.thisUpdate = 1700000000;
  options.nextUpdate = 1700086400;
  const Bytes der = makeCrl(*intermediate_, options);
  const auto crl = parseCrl(der);
  ASSERT_NE(crl, nullptr);
  EXPECT_EQ(X509_CRL_get_version(crl.get()), X509_CRL_VERSION_2);
  EXPECT_EQ(X509_CRL_verify(crl.get(), X509_get0_pubkey(intermediate_->certificate.get())), 1);
  EXPECT_NE(X509_CRL_verify(crl.get(), X509_get0_pubkey(root_->certificate.get())), 1);
  ERR_clear_error();
  EXPECT_EQ(X509_NAME_cmp(X509_CRL_get_issuer(crl.get()),
                          X509_get_subject_name(intermediate_->certificate.get())),
            0);
  EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_CRL_get0_lastUpdate(crl.get()), 1700000000), 0);
  EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_CRL_get0_nextUpdate(crl.get()), 1700086400), 0);

  const STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl.get());
  ASSERT_EQ(sk_X509_REVOKED_num(revoked), 2);
  EXPECT_EQ(integerDer(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, 0))),
            (Bytes{0x02, 0x03, 0x00, 0x81, 0x02}));
  EXPECT_EQ(integerDer(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, 1))),
            (Bytes{0x02, 0x01, 0x05}));
  EXPECT_EQ(ASN1_TIME_cmp_time_t(
                X509_REVOKED_get0_revocationDate(sk_X509_REVOKED_value(revoked, 0)), 1700000000),
            0);

  UniquePtr<AUTHORITY_KEYID> aki(static_cast<AUTHORITY_KEYID*>(
      X509_CRL_get_ext_d2i(crl.get(), NID_authority_key_identifier, nullptr, nullptr)));
  ASSERT_NE(aki, nullptr);
  EXPECT_EQ(
      ASN1_OCTET_STRING_cmp(aki->keyid, X509_get0_subject_key_id(intermediate_->certificate.get())),
      0);

  const std::string pem = crlPem(der);
  EXPECT_EQ(pem.rfind("-----BEGIN X509 CRL-----\n", 0), 0u);
  crypto::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  crypto::X509CrlPtr fromPem(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_NE(fromPem, nullptr);
  EXPECT_EQ(X509_CRL_cmp(fromPem.get(), crl.get()), 0);

  const Bytes open = makeCrl(*intermediate_, {.revokedSerials = {}, .nextUpdate = -1});
  EXPECT_EQ(X509_CRL_get0_nextUpdate(parseCrl(open).get()), nullptr);
}

TEST_F(PkiBuilderChain, CrlRevokesInOpenSslVerification) {
  CertificateOptions options;
  options.subject = makeName({"CN=Revoked"});
  options.issuer = intermediate_;
  options.serial = {0x81, 0x02};
  const Issued revoked = issueCertificate(std::move(options));
  const Bytes listing = makeCrl(*intermediate_, {.revokedSerials = {{0x81, 0x02}}});
  const Bytes other = makeCrl(*intermediate_, {.revokedSerials = {{0x81, 0x03}}});
  EXPECT_EQ(verify(revoked, *root_, {intermediate_}, &listing), X509_V_ERR_CERT_REVOKED);
  EXPECT_EQ(verify(revoked, *root_, {intermediate_}, &other), X509_V_OK);
}

// --- PFX files ------------------------------------------------------------------------------

struct Bag {
  int type;              // NID_certBag, NID_pkcs8ShroudedKeyBag
  crypto::X509Ptr cert;  // for certificate bags
  bool localKeyId;
  int keyCipher;  // for key bags
};

// The cipher of a PKCS#12 PBE, or of PBES2's encryption scheme.
int cipherOf(const X509_ALGOR* algorithm) {
  const int nid = OBJ_obj2nid(algorithm->algorithm);
  if (nid != NID_pbes2) return nid;
  UniquePtr<PBE2PARAM> params(static_cast<PBE2PARAM*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter)));
  return params ? OBJ_obj2nid(params->encryption->algorithm) : NID_undef;
}

struct PfxLayout {
  std::vector<Bag> bags;  // in file order
  int certCipher = NID_undef;
  int macDigest = NID_undef;
};

PfxLayout layoutOf(PKCS12* pfx, const char* pass) {
  PfxLayout layout;
  UniquePtr<STACK_OF(PKCS7)> safes(PKCS12_unpack_authsafes(pfx));
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    const bool encrypted = OBJ_obj2nid(safe->type) == NID_pkcs7_encrypted;
    if (encrypted) layout.certCipher = cipherOf(safe->d.encrypted->enc_data->algorithm);
    UniquePtr<STACK_OF(PKCS12_SAFEBAG)> bags(encrypted ? PKCS12_unpack_p7encdata(safe, pass, -1)
                                                       : PKCS12_unpack_p7data(safe));
    for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
      const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), j);
      Bag info{PKCS12_SAFEBAG_get_nid(bag), nullptr,
               PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID) != nullptr, NID_undef};
      if (info.type == NID_certBag) info.cert.reset(PKCS12_SAFEBAG_get1_cert(bag));
      if (info.type == NID_pkcs8ShroudedKeyBag) {
        const X509_ALGOR* algorithm = nullptr;
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
        info.keyCipher = cipherOf(algorithm);
      }
      layout.bags.push_back(std::move(info));
    }
  }
  const X509_ALGOR* mac = nullptr;
  PKCS12_get0_mac(nullptr, &mac, nullptr, nullptr, pfx);
  if (mac) layout.macDigest = OBJ_obj2nid(mac->algorithm);
  return layout;
}

TEST_F(PkiBuilderChain, PfxOpensWithItsPasswordOnly) {
  struct Case {
    PfxProtection protection;
    std::optional<std::string> password;
  };
  for (const auto& [protection, password] :
       {Case{PfxProtection::Modern, "secret"}, Case{PfxProtection::Legacy, "secret"},
        Case{PfxProtection::Modern, ""}, Case{PfxProtection::Legacy, std::nullopt}}) {
    const bool legacy = protection == PfxProtection::Legacy;
    SCOPED_TRACE((legacy ? "legacy, " : "modern, ") + password.value_or("<none>"));
    const auto pfx = parsePfx(makePfx({.holder = end_,
                                       .caCerts = {intermediate_, root_},
                                       .password = password,
                                       .protection = protection}));
    ASSERT_NE(pfx, nullptr);
    const char* pass = password ? password->c_str() : nullptr;

    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* cas = nullptr;
    ASSERT_EQ(PKCS12_parse(pfx.get(), pass, &key, &cert, &cas), 1);
    crypto::EvpPkeyPtr keyOwner(key);
    crypto::X509Ptr certOwner(cert);
    crypto::X509StackPtr casOwner(cas);
    EXPECT_EQ(X509_cmp(cert, end_->certificate.get()), 0);
    EXPECT_EQ(X509_check_private_key(cert, key), 1);
    EXPECT_EQ(sk_X509_num(cas), 2);

    EVP_PKEY* wrongKey = nullptr;
    X509* wrongCert = nullptr;
    EXPECT_EQ(PKCS12_parse(pfx.get(), "wrong", &wrongKey, &wrongCert, nullptr), 0);
    EXPECT_EQ(wrongKey, nullptr);
    ERR_clear_error();
    // No password and the empty password are different keys.
    EXPECT_EQ(PKCS12_verify_mac(pfx.get(), nullptr, 0), password ? 0 : 1);
    EXPECT_EQ(PKCS12_verify_mac(pfx.get(), "", 0), password == "" ? 1 : 0);
    ERR_clear_error();

    const PfxLayout layout = layoutOf(pfx.get(), pass);
    EXPECT_EQ(layout.certCipher, legacy ? NID_pbe_WithSHA1And40BitRC2_CBC : NID_aes_256_cbc);
    ASSERT_EQ(layout.bags.size(), 4u);
    EXPECT_EQ(layout.bags[3].keyCipher,
              legacy ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : NID_aes_256_cbc);
    EXPECT_EQ(layout.macDigest, legacy ? NID_sha1 : NID_sha256);
  }
}

TEST_F(PkiBuilderChain, PfxBagOrderAndKeyFollowTheOptions) {
  const auto certsOf = [](const PfxLayout& layout) {
    std::vector<X509*> certs;
    for (const auto& bag : layout.bags)
      if (bag.type == NID_certBag) certs.push_back(bag.cert.get());
    return certs;
  };
  const auto same = [](const std::vector<X509*>& actual,
                       const std::vector<const Issued*>& expected) {
    if (actual.size() != expected.size()) return false;
    for (std::size_t i = 0; i < actual.size(); ++i)
      if (X509_cmp(actual[i], expected[i]->certificate.get()) != 0) return false;
    return true;
  };

  auto pfx =
      parsePfx(makePfx({.holder = end_, .caCerts = {intermediate_, root_}, .password = "pw"}));
  PfxLayout layout = layoutOf(pfx.get(), "pw");
  EXPECT_TRUE(same(certsOf(layout), {end_, intermediate_, root_}));
  ASSERT_EQ(layout.bags.size(), 4u);
  EXPECT_EQ(layout.bags.back().type, NID_pkcs8ShroudedKeyBag);
  EXPECT_TRUE(layout.bags[0].localKeyId);
  EXPECT_TRUE(layout.bags[3].localKeyId);
  EXPECT_FALSE(layout.bags[1].localKeyId);

  pfx = parsePfx(makePfx(
      {.holder = end_, .caCerts = {intermediate_, root_}, .caFirst = true, .password = "pw"}));
  EXPECT_TRUE(same(certsOf(layoutOf(pfx.get(), "pw")), {intermediate_, root_, end_}));

  pfx = parsePfx(makePfx({.holder = end_,
                          .includeKey = false,
                          .caCerts = {root_},
                          .password = "pw",
                          .protection = PfxProtection::Legacy}));
  layout = layoutOf(pfx.get(), "pw");
  ASSERT_EQ(layout.bags.size(), 2u);
  EXPECT_TRUE(same(certsOf(layout), {end_, root_}));
  EXPECT_FALSE(layout.bags[0].localKeyId);
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* cas = nullptr;
  ASSERT_EQ(PKCS12_parse(pfx.get(), "pw", &key, &cert, &cas), 1);
  crypto::X509Ptr certOwner(cert);
  crypto::X509StackPtr casOwner(cas);
  EXPECT_EQ(key, nullptr);
}

TEST_F(PkiBuilderChain, FilesOpenWithTheOpenSslTool) {
  const TempDir dir;
  const std::string openssl = findOpenSsl();
  for (const auto protection : {PfxProtection::Modern, PfxProtection::Legacy}) {
    const bool legacy = protection == PfxProtection::Legacy;
    SCOPED_TRACE(legacy ? "legacy" : "modern");
    const auto file = dir.path() / (legacy ? "legacy.pfx" : "modern.pfx");
    writeBytes(file, makePfx({.holder = end_,
                              .caCerts = {intermediate_},
                              .password = "pa ss",
                              .protection = protection}));
    std::vector<std::string> args{"pkcs12",     "-in",     file.string(), "-passin",
                                  "pass:pa ss", "-nokeys", "-info"};
    if (legacy) args.emplace_back("-legacy");
    const ProcessResult result = runProcess(openssl, args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
    EXPECT_NE(result.err.find(legacy ? "pbeWithSHA1And40BitRC2-CBC" : "AES-256-CBC"),
              std::string::npos)
        << result.err;
    args[4] = "pass:wrong";
    EXPECT_NE(runProcess(openssl, args).exitCode, 0);
  }

  writeFile(dir.file("root.pem"), root_->pem());
  writeFile(dir.file("intermediate.pem"), intermediate_->pem());
  writeFile(dir.file("crl.pem"), crlPem(makeCrl(*intermediate_)));
  const auto endFile = addToStore(dir.path(), "MY", "alice", *end_);
  const ProcessResult verified =
      runProcess(openssl, {"verify", "-CAfile", dir.file("root.pem"), "-untrusted",
                           dir.file("intermediate.pem"), "-CRLfile", dir.file("crl.pem"),
                           "-crl_check", endFile.string()});
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
}

// --- stores ---------------------------------------------------------------------------------

TEST_F(PkiBuilderChain, StoreGetsDerCertificateAndPrivateKeyFile) {
  const TempDir dir;
  const auto cert = addToStore(dir.path(), "MY", "alice", *end_, true);
  EXPECT_EQ(cert, dir.path() / "MY" / "alice.cer");
  const std::string der = readFile(cert.string());
  EXPECT_EQ(Bytes(der.begin(), der.end()), end_->der());

  const auto keyFile = dir.path() / "MY" / "alice.key";
  struct stat info {};
  ASSERT_EQ(::stat(keyFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string pem = readFile(keyFile.string());
  crypto::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  crypto::EvpPkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(X509_check_private_key(end_->certificate.get(), key.get()), 1);

  // Rewriting over a readable key file takes its permissions back to 0600.
  ASSERT_EQ(::chmod(keyFile.c_str(), 0644), 0);
  addToStore(dir.path(), "MY", "alice", *end_, true);
  ASSERT_EQ(::stat(keyFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  addToStore(dir.path(), "ROOT", "root", *root_);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "ROOT" / "root.cer"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ROOT" / "root.key"));
}

}  // namespace
}  // namespace marqen::test
