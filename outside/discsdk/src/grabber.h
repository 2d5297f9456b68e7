// Drives of the SDK: one per open "CdRom<N>". A virtual drive keeps its disc in the platform's
// drive table (an image file and its state); a real one goes through the optical-drive
// library (real_drive.cpp).
#pragma once

#include "image.h"

#include <atomic>
#include <memory>
#include <string>

namespace discsdk {

struct RealDrive;  // real_drive.cpp

struct Grabber {
    Kind kind = Kind::Grabber;
    int32_t number = 0;
    wchar_t letter = 0;
    bool isVirtual = true;
    std::string devicePath;
    StarBurnCallback callback = nullptr;
    void* context = nullptr;
    std::atomic<bool> cancel{false};
    uint32_t readSpeed = STARBURN_SPEED_FASTEST;
    uint32_t writeSpeed = STARBURN_SPEED_FASTEST;
    bool bup = false;
    std::unique_ptr<RealDrive, void (*)(RealDrive*)> real{nullptr, nullptr};
};

// What a call reports besides its number.
struct CallRecord {
    char* text;
    uint32_t textSize;
    uint32_t* systemError;
    void* failure;
    int32_t Fail(int32_t code, const std::string& why, uint32_t error = 0) const;
    int32_t Ok() const;
};

// Sends progress to the drive's callback: total and done in bytes.
void ReportProgress(const Grabber& g, uint64_t total, uint64_t done);

// The real-drive side. Each returns an SDK error number and may fill `why`.
int32_t RealOpen(Grabber& g, std::string& why);
int32_t RealInformation(Grabber& g, std::string& vendor, std::string& product, std::string& revision);
int32_t RealDiscType(Grabber& g);
int32_t RealBlank(Grabber& g, bool& blank, std::string& why);
int32_t RealReady(Grabber& g, std::string& why);
int32_t RealWrite(Grabber& g, const Volume& volume, bool testWrite, std::string& why);
int32_t RealSpeeds(Grabber& g, uint32_t write, uint32_t& inUse, uint32_t& fastest);

}  // namespace discsdk
