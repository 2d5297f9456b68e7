// Short texts as Blowfish-CBC ciphertext in base64, for values the client keeps in the
// registry. The key is the first 16 characters of the key text (ASCII only), zero-padded to
// 128 bits; texts are UTF-8, zero-padded to whole blocks, and trailing zeros are dropped
// again after decryption.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvID {

inline constexpr char kDefaultCipherIv[] = "qTv3Lm9x";

class StringCipher {
public:
    explicit StringCipher(std::wstring key = std::wstring(), std::string iv = kDefaultCipherIv);
    void SetKey(const std::wstring& key) { m_key = key; }

    // False, and `out` unchanged, for an empty or non-ASCII key or a failed step.
    bool EncryptString(const std::wstring& plain, std::wstring& out) const;
    bool DecryptString(const std::wstring& base64, std::wstring& out) const;

private:
    bool MakeKey(uint8_t key[16]) const;

    std::wstring m_key;
    std::string m_iv;
};

// The CBC layer: `data` must be whole 8-byte blocks, `key` 8 to 56 bytes, `iv` 8 bytes.
bool BlowfishCbc(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv, std::vector<uint8_t>& data,
                 bool encrypt);

// The crypto library keeps no process-wide state; kept for the engine's shutdown order.
void ReleaseCryptoKit();

} // namespace orvID
