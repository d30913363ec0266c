// OpenSSL's libcrypto as the system calls it: opened at the first call rather than linked, so a
// command that never touches a certificate, a signature or a digest neither loads it nor pays
// for its relocations at start. Code that calls OpenSSL includes libcrypto.h instead of linking
// the library; this header is for the loader itself.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

// Every libcrypto function the system calls. A call to one that is missing here fails to link
// (its real name stays undefined), and one listed here without its redirection in libcrypto.h
// does too.
// clang-format off
#define VEQ_LIBCRYPTO_FUNCTIONS(X) \
  X(ASN1_INTEGER_cmp) \
  X(ASN1_INTEGER_get) \
  X(ASN1_INTEGER_new) \
  X(ASN1_OBJECT_free) \
  X(ASN1_OCTET_STRING_cmp) \
  X(ASN1_OCTET_STRING_free) \
  X(ASN1_OCTET_STRING_new) \
  X(ASN1_OCTET_STRING_set) \
  X(ASN1_STRING_free) \
  X(ASN1_STRING_get0_data) \
  X(ASN1_STRING_length) \
  X(ASN1_STRING_set) \
  X(ASN1_STRING_to_UTF8) \
  X(ASN1_TIME_set) \
  X(ASN1_TIME_to_tm) \
  X(ASN1_item_i2d) \
  X(BIO_ctrl) \
  X(BIO_free) \
  X(BIO_free_all) \
  X(BIO_new) \
  X(BIO_new_mem_buf) \
  X(BIO_s_mem) \
  X(BN_bin2bn) \
  X(BN_bn2bin) \
  X(BN_clear_free) \
  X(BN_free) \
  X(BN_num_bits) \
  X(BN_to_ASN1_INTEGER) \
  X(CMS_ContentInfo_free) \
  X(CMS_SignerInfo_cert_cmp) \
  X(CMS_SignerInfo_get0_algs) \
  X(CMS_SignerInfo_get0_signature) \
  X(CMS_add1_signer) \
  X(CMS_final) \
  X(CMS_get0_SignerInfos) \
  X(CMS_get0_type) \
  X(CMS_get1_certs) \
  X(CMS_sign) \
  X(CMS_signed_add1_attr_by_NID) \
  X(CMS_signed_get_attr) \
  X(CMS_signed_get_attr_by_NID) \
  X(CMS_verify) \
  X(CRYPTO_free) \
  X(ERR_clear_error) \
  X(ERR_error_string_n) \
  X(ERR_get_error) \
  X(ERR_peek_last_error) \
  X(EVP_Digest) \
  X(EVP_DigestFinal_ex) \
  X(EVP_DigestInit_ex) \
  X(EVP_DigestUpdate) \
  X(EVP_MD_CTX_free) \
  X(EVP_MD_CTX_new) \
  X(EVP_MD_get_type) \
  X(EVP_PKEY2PKCS8) \
  X(EVP_PKEY_free) \
  X(EVP_PKEY_get_base_id) \
  X(EVP_PKEY_get_bn_param) \
  X(EVP_get_digestbyname) \
  X(EVP_sha1) \
  X(EVP_sha256) \
  X(EVP_sha384) \
  X(EVP_sha512) \
  X(OBJ_nid2obj) \
  X(OBJ_nid2sn) \
  X(OBJ_obj2nid) \
  X(OBJ_obj2txt) \
  X(OBJ_txt2obj) \
  X(OPENSSL_cleanse) \
  X(OPENSSL_sk_free) \
  X(OPENSSL_sk_new_null) \
  X(OPENSSL_sk_num) \
  X(OPENSSL_sk_pop_free) \
  X(OPENSSL_sk_push) \
  X(OPENSSL_sk_value) \
  X(PEM_read_bio_PrivateKey) \
  X(PEM_read_bio_X509) \
  X(PEM_write_bio_PrivateKey) \
  X(PKCS12_free) \
  X(PKCS12_parse) \
  X(PKCS7_ATTR_SIGN_it) \
  X(PKCS7_add0_attrib_signing_time) \
  X(PKCS7_add1_attrib_digest) \
  X(PKCS7_add_certificate) \
  X(PKCS7_add_signature) \
  X(PKCS7_add_signed_attribute) \
  X(PKCS7_content_new) \
  X(PKCS7_ctrl) \
  X(PKCS7_final) \
  X(PKCS7_free) \
  X(PKCS7_get0_signers) \
  X(PKCS7_get_signer_info) \
  X(PKCS7_new) \
  X(PKCS7_set_type) \
  X(PKCS7_sign_add_signer) \
  X(PKCS7_to_TS_TST_INFO) \
  X(PKCS7_verify) \
  X(PKCS8_PRIV_KEY_INFO_free) \
  X(RAND_bytes) \
  X(SHA1) \
  X(TS_MSG_IMPRINT_free) \
  X(TS_MSG_IMPRINT_get_msg) \
  X(TS_MSG_IMPRINT_new) \
  X(TS_MSG_IMPRINT_set_algo) \
  X(TS_MSG_IMPRINT_set_msg) \
  X(TS_REQ_free) \
  X(TS_REQ_get_msg_imprint) \
  X(TS_REQ_get_nonce) \
  X(TS_REQ_new) \
  X(TS_REQ_set_cert_req) \
  X(TS_REQ_set_msg_imprint) \
  X(TS_REQ_set_nonce) \
  X(TS_REQ_set_version) \
  X(TS_RESP_free) \
  X(TS_RESP_get_status_info) \
  X(TS_RESP_get_token) \
  X(TS_RESP_get_tst_info) \
  X(TS_RESP_verify_token) \
  X(TS_STATUS_INFO_get0_status) \
  X(TS_TST_INFO_free) \
  X(TS_TST_INFO_get_msg_imprint) \
  X(TS_TST_INFO_get_nonce) \
  X(TS_TST_INFO_get_time) \
  X(TS_VERIFY_CTX_free) \
  X(TS_VERIFY_CTX_new) \
  X(TS_VERIFY_CTX_set_data) \
  X(TS_VERIFY_CTX_set_flags) \
  X(TS_VERIFY_CTX_set_store) \
  X(X509_ALGOR_free) \
  X(X509_ALGOR_new) \
  X(X509_ALGOR_set0) \
  X(X509_ATTRIBUTE_get0_type) \
  X(X509_NAME_ENTRY_get_data) \
  X(X509_NAME_ENTRY_get_object) \
  X(X509_NAME_ENTRY_set) \
  X(X509_NAME_entry_count) \
  X(X509_NAME_get_entry) \
  X(X509_NAME_get_index_by_NID) \
  X(X509_SIG_free) \
  X(X509_SIG_getm) \
  X(X509_SIG_new) \
  X(X509_STORE_CTX_free) \
  X(X509_STORE_CTX_get_error) \
  X(X509_STORE_CTX_init) \
  X(X509_STORE_CTX_new) \
  X(X509_STORE_add_cert) \
  X(X509_STORE_free) \
  X(X509_STORE_get0_param) \
  X(X509_STORE_new) \
  X(X509_VERIFY_PARAM_set_flags) \
  X(X509_VERIFY_PARAM_set_time) \
  X(X509_check_private_key) \
  X(X509_free) \
  X(X509_get0_notAfter) \
  X(X509_get0_notBefore) \
  X(X509_get0_pubkey) \
  X(X509_get0_pubkey_bitstr) \
  X(X509_get_subject_name) \
  X(X509_verify_cert) \
  X(X509_verify_cert_error_string) \
  X(d2i_AutoPrivateKey) \
  X(d2i_CMS_bio) \
  X(d2i_PKCS12) \
  X(d2i_PKCS12_bio) \
  X(d2i_PKCS7) \
  X(d2i_TS_REQ) \
  X(d2i_TS_RESP) \
  X(d2i_X509) \
  X(i2d_CMS_ContentInfo) \
  X(i2d_PKCS7) \
  X(i2d_PKCS8_PRIV_KEY_INFO) \
  X(i2d_TS_REQ) \
  X(i2d_X509) \
  X(i2d_X509_NAME) \
  X(i2d_X509_SIG)
// clang-format on

namespace veq::platform {

struct LibCryptoFunctions {
#define VEQ_LIBCRYPTO_POINTER(name) decltype(&::name) name = nullptr;
  VEQ_LIBCRYPTO_FUNCTIONS(VEQ_LIBCRYPTO_POINTER)
#undef VEQ_LIBCRYPTO_POINTER
};

// The functions, bound when first asked for. The library cannot be missing where the system is
// installed (it is a dependency of the package); if it is, this says so and aborts, as the
// dynamic loader did when it was linked.
const LibCryptoFunctions& LibCrypto();

} // namespace veq::platform
