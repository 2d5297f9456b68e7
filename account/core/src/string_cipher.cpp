// Blowfish-CBC with zero padding and base64, over nettle.
#include "orvid/string_cipher.h"

#include "win/text.h"

#include <nettle/base64.h>
#include <nettle/blowfish.h>
#include <nettle/cbc.h>

namespace orvID {

// Encrypts text to base64 with Blowfish-CBC and turns it back. StringCipher derives 16 key bytes
// from its key text, converts the wide text to UTF-8, pads it with zero bytes and passes it to
// BlowfishCbc, which accepts whole 8-byte blocks only. Decryption takes the steps in reverse and
// finally checks that the bytes are UTF-8. Failure leaves the caller's data or out text unchanged,
// be it from a key or IV of the wrong size or from unreadable input.
bool BlowfishCbc(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv, std::vector<uint8_t>& data,
                 bool encrypt)
{
    if (key.size() < BLOWFISH_MIN_KEY_SIZE || key.size() > BLOWFISH_MAX_KEY_SIZE ||
        iv.size() != BLOWFISH_BLOCK_SIZE || data.size() % BLOWFISH_BLOCK_SIZE != 0)
        return false;
    blowfish_ctx context;
    blowfish_set_key(&context, key.size(), key.data());
    // CBC mode overwrites its vector with the last cipher block, so it works on a copy and the
    // caller's iv stays as it was.
    uint8_t chain[BLOWFISH_BLOCK_SIZE];
    std::copy(iv.begin(), iv.end(), chain);
    if (data.empty())
        return true;
    std::vector<uint8_t> out(data.size());
    // The cast is needed because nettle's generic cipher type takes an untyped context, while the
    // Blowfish functions take blowfish_ctx.
    if (encrypt)
        cbc_encrypt(&context, reinterpret_cast<nettle_cipher_func*>(blowfish_encrypt), BLOWFISH_BLOCK_SIZE, chain,
                    data.size(), out.data(), data.data());
    else
        cbc_decrypt(&context, reinterpret_cast<nettle_cipher_func*>(blowfish_decrypt), BLOWFISH_BLOCK_SIZE, chain,
                    data.size(), out.data(), data.data());
    data.swap(out);
    return true;
}

void ReleaseCryptoKit() {}

StringCipher::StringCipher(std::wstring key, std::string iv) : m_key(std::move(key)), m_iv(std::move(iv)) {}

// Uses the first 16 characters as bytes and fills a shorter key with zeros: "abc" gives 61 62 63
// hex and thirteen zeros. An empty key fails, as does a non-ASCII character among those 16; later
// ones are not looked at.
bool StringCipher::MakeKey(uint8_t key[16]) const
{
    if (m_key.empty())
        return false;
    for (int i = 0; i < 16; ++i)
        key[i] = 0;
    for (size_t i = 0; i < m_key.size() && i < 16; ++i) {
        if (m_key[i] > 127)
            return false;
        key[i] = static_cast<uint8_t>(m_key[i]);
    }
    return true;
}

bool StringCipher::EncryptString(const std::wstring& plain, std::wstring& out) const
{
    uint8_t key[16];
    if (!MakeKey(key))
        return false;
    std::string utf8 = win::ToUtf8(plain);
    std::vector<uint8_t> data(utf8.begin(), utf8.end());
    // Rounds up to whole blocks: 5 bytes become 8, and 8 stay 8 with no padding block. Empty text
    // stays empty and encrypts to an empty string.
    data.resize((data.size() + 7) / 8 * 8, 0);
    if (!BlowfishCbc({key, key + 16}, {m_iv.begin(), m_iv.end()}, data, true))
        return false;
    // The raw encoder writes no terminator, so the string has exactly the encoded size, such as 12
    // characters for 8 bytes.
    std::string encoded(BASE64_ENCODE_RAW_LENGTH(data.size()), '\0');
    base64_encode_raw(reinterpret_cast<char*>(encoded.data()), data.size(), data.data());
    out = win::FromUtf8(encoded);
    return true;
}

bool StringCipher::DecryptString(const std::wstring& base64, std::wstring& out) const
{
    uint8_t key[16];
    if (!MakeKey(key))
        return false;
    std::string encoded;
    for (wchar_t c : base64) {
        // Checked before narrowing, because the cast could turn a wide character into a valid
        // base64 one.
        if (c > 127)
            return false;
        encoded += static_cast<char>(c);
    }
    // This is an upper bound; the decoder reports the real count in length, and the resize below
    // drops the rest.
    std::vector<uint8_t> data(BASE64_DECODE_LENGTH(encoded.size()) + 1);
    base64_decode_ctx context;
    base64_decode_init(&context);
    size_t length = data.size();
    if (!base64_decode_update(&context, &length, data.data(), encoded.size(), encoded.c_str()) ||
        !base64_decode_final(&context))
        return false;
    data.resize(length);
    if (!BlowfishCbc({key, key + 16}, {m_iv.begin(), m_iv.end()}, data, false))
        return false;
    // The padding length is not stored, so all trailing zeros go, including NULs that ended the
    // original text.
    while (!data.empty() && data.back() == 0)
        data.pop_back();
    std::string utf8(data.begin(), data.end());
    std::wstring text = win::FromUtf8(utf8);
    // Converting there and back reproduces only well-formed UTF-8, so a difference exposes bytes
    // that were not text.
    if (win::ToUtf8(text) != utf8)
        return false; // not UTF-8: a wrong key or foreign data
    out = text;
    return true;
}

} // namespace orvID
