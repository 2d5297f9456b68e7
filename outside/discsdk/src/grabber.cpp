// The SDK's drive calls and its DVD-Video trees.
#include "grabber.h"

#include "dvdvideo.h"
#include "win/dll_export.h"
#include "win/drives.h"
#include "win/path.h"
#include "win/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace discsdk {

// Implements the SDK's exported C calls for optical drives and DVD-Video trees, answering either
// from a virtual disc in the platform's drive table or through the Real* functions. Handles are
// untyped pointers, so a call first checks the object's kind before using it. Calls that take text
// and error buffers report through a CallRecord. A burn creates a grabber and a tree, passes both
// to the track-at-once call, then closes the session. Virtual writes copy the tree's volume piece
// by piece into the disc's image file and then update the drive table.
int32_t CallRecord::Fail(int32_t code, const std::string& why, uint32_t error) const {
    if (text != nullptr && textSize > 0) {
        // snprintf cuts a long message to textSize - 1 characters and always ends it with a zero,
        // so the caller's buffer is never overrun.
        std::snprintf(text, textSize, "%s", why.c_str());
    }
    if (systemError != nullptr) {
        *systemError = error;
    }
    if (failure != nullptr) {
        // The caller's failure block must have room for 54 bytes. It is cleared whole before the
        // code goes into its first four bytes, so nothing from an earlier failure remains behind
        // the new code.
        std::memset(failure, 0, 54);
        std::memcpy(failure, &code, sizeof code);
    }
    return code;
}

// Resets the message and the system error so that a caller reusing its buffers does not see those
// of an earlier call. The failure block is left as it was, so callers must go by the returned
// number first.
int32_t CallRecord::Ok() const {
    if (text != nullptr && textSize > 0) {
        text[0] = '\0';
    }
    if (systemError != nullptr) {
        *systemError = 0;
    }
    return STARBURN_OK;
}

// The callback receives the addresses of this function's own parameters. They are valid only until
// the callback returns, so it must copy the numbers it wants to keep.
void ReportProgress(const Grabber& g, uint64_t total, uint64_t done) {
    if (g.callback != nullptr) {
        g.callback(STARBURN_CALLBACK_PROGRESS, g.context, &total, &done);
    }
}

namespace {

// The fastest a virtual DVD burner writes: 16x.
constexpr uint32_t kVirtualFastest = 22160;
// Bytes a virtual write moves between progress reports.
constexpr uint32_t kWritePiece = 512 * kSector;

// Reads the kind before it knows the type, which works only because the kind is the first member
// of each SDK object. A null handle or an object of another kind gives null, but the handle must
// still point to a live object.
Grabber* AsGrabber(void* handle) {
    auto* g = static_cast<Grabber*>(handle);
    return g != nullptr && g->kind == Kind::Grabber ? g : nullptr;
}

DvdTree* AsTree(void* handle) {
    auto* t = static_cast<DvdTree*>(handle);
    return t != nullptr && t->kind == Kind::DvdTree ? t : nullptr;
}

// The virtual disc as it is now; false when the drive left the table.
bool Disc(const Grabber& g, win::VirtualDisc& disc) {
    // Looks the drive up by letter on each call, so changes made to the table since the handle was
    // opened are seen. The caller gets a copy: writing to it does not alter the drive, which is
    // what ChangeDisc is for.
    win::DriveEntry e;
    if (!win::FindDrive(g.letter, &e)) {
        return false;
    }
    disc = e.disc;
    return true;
}

// Runs the change on the table's own entry. The parameter is a plain function pointer, so only
// lambdas without captures can be passed.
void ChangeDisc(const Grabber& g, void (*change)(win::VirtualDisc&)) {
    win::UpdateDrive(g.letter, [&](win::DriveEntry& e) { change(e.disc); });
}

// Tells whether the virtual disc is set to fail at the named step. Real drives give false, and so
// does a virtual drive that is no longer in the table.
bool FailsAt(const Grabber& g, const char* step) {
    win::VirtualDisc disc;
    return g.isVirtual && Disc(g, disc) && disc.failStep == step;
}

// The drive of a call; null (with `error` set and the call record failed) for no drive or
// when the drive's fault point is `step`.
std::pair<Grabber*, int32_t> DriveFor(const CallRecord& call, void* handle, const char* step = nullptr,
                                      const char* why = nullptr) {
    // Callers test the pointer and return the number unchanged, because the call record is already
    // filled in here. Whoever passes a step must pass a message too, since a null one cannot be
    // turned into the string that Fail takes.
    Grabber* g = AsGrabber(handle);
    if (g == nullptr) {
        return {nullptr, call.Fail(STARBURN_ERROR_INVALID_PARAMETER, "no drive")};
    }
    if (step != nullptr && FailsAt(*g, step)) {
        return {nullptr, call.Fail(STARBURN_ERROR_DEVICE, why, EIO)};
    }
    return {g, STARBURN_OK};
}

// Drive number of "CdRom<N>"; -1 for any other name.
int32_t DeviceNumber(const char* name) {
    if (name == nullptr || std::strncmp(name, "CdRom", 5) != 0 || name[5] == '\0') {
        return -1;
    }
    int32_t n = 0;
    for (const char* c = name + 5; *c != '\0'; ++c) {
        // The limit is tested before the multiplication, so n is at most 1000000 there and the
        // result at most 10000009, which fits in 32 bits however many digits the name has.
        if (*c < '0' || *c > '9' || n > 1000000) {
            return -1;
        }
        n = n * 10 + (*c - '0');
    }
    return n;
}

// Copies the volume into the disc image, or with testWrite only reads it through, so that changed
// sources and cancellation still show up without touching the disc. It blocks until the end and
// runs the callback on the calling thread.
int32_t VirtualWrite(Grabber& g, const Volume& volume, bool testWrite, const CallRecord& call) {
    win::VirtualDisc disc;
    // Disc type 14 stands for an empty drive throughout these calls. The copy taken here serves
    // the whole write, so a capacity or image path changed in the table meanwhile has no effect on
    // it.
    if (!Disc(g, disc) || disc.discType == 14) {
        return call.Fail(STARBURN_ERROR_NOT_READY, "no disc in the drive");
    }
    const uint64_t total = volume.sectors * kSector;
    // Checked before the image is opened, because opening it truncates it: a tree that is too
    // large must leave the old content alone.
    if (total > disc.capacity) {
        return call.Fail(STARBURN_ERROR_NO_ROOM, "the tree needs " + std::to_string(total) +
                                                     " bytes, the disc holds " + std::to_string(disc.capacity));
    }
    // Stays -1 for a test write, and the later steps use that to skip writing and closing.
    int fd = -1;
    if (!testWrite) {
        fd = open(disc.image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            return call.Fail(STARBURN_ERROR_WRITE, "the disc image cannot be written: " + disc.image.string(),
                             static_cast<uint32_t>(errno));
        }
    }
    const bool failMidway = disc.failStep == "write";
    std::vector<uint8_t> buffer(kWritePiece);
    uint64_t done = 0;
    int32_t result = STARBURN_OK;
    std::string why;
    uint32_t error = 0;
    while (done < total) {
        // Looked at once per piece, so a cancel takes effect before the next piece is read, and
        // the pieces already written stay in the image.
        if (g.cancel) {
            result = STARBURN_ERROR_CANCELLED;
            why = "the write was cancelled";
            break;
        }
        // The last piece may be shorter. Both the total and the piece size are whole numbers of
        // sectors, so the divisions by kSector below leave no remainder.
        const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(kWritePiece, total - done));
        // The simulated fault strikes before the piece that would pass the halfway mark. With a
        // total of four pieces, the first two are written (2 is not above 2) and the third fails.
        // A tree that fits in one piece fails before anything is written.
        if (failMidway && done + length > total / 2) {
            result = STARBURN_ERROR_WRITE;
            why = "the drive reported a write error";
            break;
        }
        // Reads through the volume each time, so the sources are checked again for every piece and
        // not only at the start.
        const int32_t read = volume.Read(buffer.data(), length / kSector, static_cast<uint32_t>(done / kSector));
        if (read != STARBURN_OK) {
            result = STARBURN_ERROR_WRITE;
            why = "a source of the tree changed or vanished while it was written";
            break;
        }
        if (fd >= 0) {
            size_t written = 0;
            // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped.
            // An interrupted call has written nothing and is simply repeated.
            while (written < length) {
                ssize_t n = pwrite(fd, buffer.data() + written, length - written, static_cast<off_t>(done + written));
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    error = static_cast<uint32_t>(errno);
                    break;
                }
                written += static_cast<size_t>(n);
            }
            // The break above leaves only the inner loop; this test carries the failure out of the
            // outer one. It comes before done is raised, so done counts whole pieces only.
            if (written < length) {
                result = STARBURN_ERROR_WRITE;
                why = "writing the disc image failed";
                break;
            }
        }
        done += length;
        ReportProgress(g, total, done);
    }
    // The order of the conditions matters: close runs whenever the file was opened, also after a
    // failure or a cancel, so the descriptor is not leaked. Its error counts only if nothing
    // failed before, which keeps the first reason. Delayed write errors can first show up here.
    if (fd >= 0 && close(fd) != 0 && result == STARBURN_OK) {
        result = STARBURN_ERROR_WRITE;
        why = "writing the disc image failed";
        error = static_cast<uint32_t>(errno);
    }
    if (!testWrite && done > 0) {
        // What reached a write-once disc is on it, whatever happened after.
        ChangeDisc(g, [](win::VirtualDisc& d) {
            d.blank = false;
            d.sessionClosed = false;
        });
    }
    if (result != STARBURN_OK) {
        return call.Fail(result, why, error);
    }
    // Sent only after a complete write, test writes included, and without byte counts, so a
    // callback must look at the event number before it reads the two pointers.
    if (g.callback != nullptr) {
        g.callback(STARBURN_CALLBACK_WRITE_FINISHED, g.context, nullptr, nullptr);
    }
    return call.Ok();
}

}  // namespace

}  // namespace discsdk

using namespace discsdk;

extern "C" {

// Opens a drive by name and hands the caller a grabber to be freed with StarBurn_Destroy. Once the
// handle pointer itself is accepted, it is null after any failure.
ORV_DLL_EXPORT int32_t StarBurn_CdvdBurnerGrabber_CreateEx(void** handle, char* text, uint32_t textSize,
                                                           uint32_t* systemError, void* failure,
                                                           StarBurnCallback callback, void* context,
                                                           const char* deviceName, int32_t query) {
    CallRecord call{text, textSize, systemError, failure};
    if (handle == nullptr) {
        return call.Fail(STARBURN_ERROR_INVALID_PARAMETER, "no handle");
    }
    *handle = nullptr;
    // "CdRom<N>", or the drive's root name ("E:").
    const int32_t number = DeviceNumber(deviceName);
    win::DriveEntry e;
    // A null name gives letter 0, so it ends in the "no device" answer below instead of reaching
    // FromUtf8.
    const wchar_t letter = deviceName ? win::DriveLetterOf(win::FromUtf8(deviceName)) : 0;
    // The conditional covers everything after it: a device number is looked up alone, while a
    // letter must also belong to an optical drive. A well-formed number that is not found does not
    // fall back to the letter.
    const bool known = number >= 0 ? win::FindCdRom(number, &e)
                                   : letter != 0 && win::FindDrive(letter, &e) && e.type == DRIVE_CDROM;
    if (!known) {
        return call.Fail(STARBURN_ERROR_NO_DEVICE, std::string("no drive named ") + (deviceName ? deviceName : ""),
                         ENODEV);
    }
    // Held by a unique_ptr until the end, so the failing returns below free the half-opened
    // grabber.
    auto g = std::make_unique<Grabber>();
    g->number = e.deviceNumber;
    g->letter = e.letter;
    g->isVirtual = e.isVirtual;
    g->devicePath = e.devicePath;
    g->callback = callback;
    g->context = context;
    if (g->isVirtual) {
        // An unreadable disc refuses every open, but the "open" fault point is passed over when
        // query is not zero, so a drive set to fail there can still be queried.
        if (e.disc.unreadable || (query == 0 && e.disc.failStep == "open")) {
            return call.Fail(STARBURN_ERROR_NO_DEVICE, "the drive cannot be opened", EIO);
        }
    } else {
        std::string why;
        // RealOpen receives nothing but the grabber, so the fields must be filled in before this
        // call.
        const int32_t opened = RealOpen(*g, why);
        if (opened != STARBURN_OK) {
            return call.Fail(opened, why, EIO);
        }
    }
    *handle = g.release();
    return call.Ok();
}

// Frees an object of whatever kind and nulls the caller's pointer, so a second call with the same
// variable does nothing. Other copies of the pointer are not changed and must not be used
// afterwards.
ORV_DLL_EXPORT void StarBurn_Destroy(void** handle) {
    if (handle == nullptr || *handle == nullptr) {
        return;
    }
    // Every object of the SDK starts with its kind.
    switch (*static_cast<const Kind*>(*handle)) {
    case Kind::Grabber:
        delete static_cast<Grabber*>(*handle);
        break;
    case Kind::DvdTree:
        delete static_cast<DvdTree*>(*handle);
        break;
    case Kind::Volume:
        ReleaseVolume(static_cast<Volume*>(*handle));
        break;
    case Kind::IsoEntry:
    case Kind::UdfEntry:
        ReleaseRoot(static_cast<Entry*>(*handle));  // entries below a root go with it
        break;
    }
    *handle = nullptr;
}

// Returns its number without a call record, as there is no text buffer to fill. Nothing is written
// to the three buffers unless all the strings were obtained.
ORV_DLL_EXPORT int32_t StarBurn_CdvdBurnerGrabber_GetDeviceInformation(void* handle, char* vendor, char* product,
                                                                       char* revision, int32_t* size) {
    Grabber* g = AsGrabber(handle);
    if (g == nullptr || vendor == nullptr || product == nullptr || revision == nullptr) {
        return STARBURN_ERROR_INVALID_PARAMETER;
    }
    // One size holds for each of the three buffers, not for their sum. When it is missing or not
    // positive, each must have room for 1024 bytes. Longer names are cut to fit.
    const size_t capacity = size != nullptr && *size > 0 ? static_cast<size_t>(*size) : 1024;
    // The preset vendor and revision are what a virtual drive reports; only its product name comes
    // from the table. RealInformation gets all three by reference.
    std::string v = "ORV", p, r = "1.00";
    if (g->isVirtual) {
        win::VirtualDisc disc;
        Disc(*g, disc);
        p = disc.product;
    } else if (const int32_t got = RealInformation(*g, v, p, r); got != STARBURN_OK) {
        return got;
    }
    std::snprintf(vendor, capacity, "%s", v.c_str());
    std::snprintf(product, capacity, "%s", p.c_str());
    std::snprintf(revision, capacity, "%s", r.c_str());
    return STARBURN_OK;
}

// The result is a disc type, not an error number. A bad handle and a drive gone from the table
// both give 14, the same as an empty drive, so the caller cannot tell these apart.
ORV_DLL_EXPORT int32_t StarBurn_CdvdBurnerGrabber_GetInsertedDiscType(void* handle) {
    Grabber* g = AsGrabber(handle);
    if (g == nullptr) {
        return 14;
    }
    if (!g->isVirtual) {
        return RealDiscType(*g);
    }
    win::VirtualDisc disc;
    return Disc(*g, disc) ? disc.discType : 14;
}

ORV_DLL_EXPORT int32_t StarBurn_CdvdBurnerGrabber_IsDiscBlank(void* handle, char* text, uint32_t textSize,
                                                              uint32_t* systemError, void* failure, uint8_t* blank) {
    CallRecord call{text, textSize, systemError, failure};
    Grabber* g = AsGrabber(handle);
    if (g == nullptr || blank == nullptr) {
        return call.Fail(STARBURN_ERROR_INVALID_PARAMETER, "no drive");
    }
    if (!g->isVirtual) {
        std::string why;
        bool isBlank = false;
        // For a real drive the flag is stored even when the query fails, so it means something
        // only if the call returns STARBURN_OK. The virtual branch leaves it untouched on failure.
        const int32_t got = RealBlank(*g, isBlank, why);
        *blank = isBlank ? 1 : 0;
        return got == STARBURN_OK ? call.Ok() : call.Fail(got, why);
    }
    win::VirtualDisc disc;
    if (!Disc(*g, disc) || disc.discType == 14) {
        return call.Fail(STARBURN_ERROR_NOT_READY, "no disc in the drive");
    }
    *blank = disc.blank ? 1 : 0;
    return call.Ok();
}

ORV_DLL_EXPORT int32_t StarBurn_CdvdBurnerGrabber_TestUnitReady(void* handle, char* text, uint32_t textSize,
                                                                uint32_t* systemError, void* failure) {
    CallRecord call{text, textSize, systemError, failure};
    // No fault step is passed here because DriveFor would report it as a device error. The "ready"
    // step is tested below, so that it gives the same "not ready" answer as an empty drive.
    auto [g, error] = DriveFor(call, handle);
    if (g == nullptr) {
        return error;
    }
    std::string why;
    if (!g->isVirtual) {
        const int32_t got = RealReady(*g, why);
        return got == STARBURN_OK ? call.Ok() : call.Fail(got, why);
    }
    win::VirtualDisc disc;
    if (!Disc(*g, disc) || disc.discType == 14 || disc.failStep == "ready") {
        return call.Fail(STARBURN_ERROR_NOT_READY, "the drive is not ready", EIO);
    }
    return call.Ok();
}

// Stores the speeds in the grabber, where GetSpeeds finds them. If a real drive refuses, both
// earlier values stay.
ORV_DLL_EXPORT int32_t StarBurn_CdvdBurnerGrabber_SetSpeeds(void* handle, char* text, uint32_t textSize,
                                                            uint32_t* systemError, void* failure, uint32_t readSpeed,
                                                            uint32_t writeSpeed) {
    CallRecord call{text, textSize, systemError, failure};
    auto [g, error] = DriveFor(call, handle);
    if (g == nullptr) {
        return error;
    }
    uint32_t inUse = 0, fastest = kVirtualFastest;
    if (!g->isVirtual) {
        const int32_t got = RealSpeeds(*g, writeSpeed, inUse, fastest);
        if (got != STARBURN_OK) {
            return call.Fail(got, "the drive refused the speed");
        }
    } else {
        // The "fastest" value is a marker and not a speed, so it is replaced before any
        // comparison. Other requests are capped: 30000 becomes 22160, while 11080 stays 11080.
        inUse = writeSpeed == STARBURN_SPEED_FASTEST ? fastest : std::min(writeSpeed, fastest);
    }
    g->readSpeed = readSpeed;
    g->writeSpeed = inUse;
    return call.Ok();
}

ORV_DLL_EXPORT int32_t StarBurn_CdvdBurnerGrabber_GetSpeeds(void* handle, char* text, uint32_t textSize,
                                                            uint32_t* systemError, void* failure, uint32_t* read,
                                                            uint32_t* maxRead, uint32_t* write, uint32_t* maxWrite) {
    CallRecord call{text, textSize, systemError, failure};
    auto [g, error] = DriveFor(call, handle);
    if (g == nullptr) {
        return error;
    }
    const uint32_t fastest = kVirtualFastest;
    // A grabber starts with the "fastest" marker in both speeds, so before the first SetSpeeds it
    // must be turned into a number here. Each output pointer may be null.
    const uint32_t inUse = g->writeSpeed == STARBURN_SPEED_FASTEST ? fastest : g->writeSpeed;
    if (read != nullptr) {
        *read = g->readSpeed == STARBURN_SPEED_FASTEST ? fastest : g->readSpeed;
    }
    if (maxRead != nullptr) {
        *maxRead = fastest;
    }
    if (write != nullptr) {
        *write = inUse;
    }
    if (maxWrite != nullptr) {
        *maxWrite = fastest;
    }
    return call.Ok();
}

ORV_DLL_EXPORT int32_t StarBurn_CdvdBurnerGrabber_ProbeSupportedWriteModes(void* handle, char* text,
                                                                           uint32_t textSize, uint32_t* systemError,
                                                                           void* failure, uint8_t* trackAtOnce,
                                                                           uint8_t* sessionAtOnce,
                                                                           uint8_t* discAtOnce, uint8_t* raw) {
    CallRecord call{text, textSize, systemError, failure};
    auto [g, error] = DriveFor(call, handle, "probe", "the drive did not tell its write modes");
    if (g == nullptr) {
        return error;
    }
    // Clears all four flags first, so the modes not set below, disc-at-once and raw, read as
    // unsupported. Callers may pass null for flags they do not need. If the probe itself fails,
    // none of the flags is written.
    for (uint8_t* flag : {trackAtOnce, sessionAtOnce, discAtOnce, raw}) {
        if (flag != nullptr) {
            *flag = 0;
        }
    }
    if (trackAtOnce != nullptr) {
        *trackAtOnce = 1;
    }
    if (sessionAtOnce != nullptr) {
        *sessionAtOnce = 1;
    }
    return call.Ok();
}

ORV_DLL_EXPORT int32_t StarBurn_CdvdBurnerGrabber_GetBUP(void* handle, char* text, uint32_t textSize,
                                                         uint32_t* systemError, void* failure, uint8_t* supported,
                                                         uint8_t* on) {
    CallRecord call{text, textSize, systemError, failure};
    auto [g, error] = DriveFor(call, handle, "bup", "the drive did not tell its underrun protection");
    if (g == nullptr) {
        return error;
    }
    // Support is reported as a constant, while the on state is whatever SetBUP last stored in this
    // grabber, off at first. A second handle to the same drive has its own setting.
    if (supported != nullptr) {
        *supported = 1;
    }
    if (on != nullptr) {
        *on = g->bup ? 1 : 0;
    }
    return call.Ok();
}

ORV_DLL_EXPORT int32_t StarBurn_CdvdBurnerGrabber_SetBUP(void* handle, char* text, uint32_t textSize,
                                                         uint32_t* systemError, void* failure, int32_t on) {
    CallRecord call{text, textSize, systemError, failure};
    auto [g, error] = DriveFor(call, handle);
    if (g == nullptr) {
        return error;
    }
    g->bup = on != 0;
    return call.Ok();
}

ORV_DLL_EXPORT int32_t StarBurn_CdvdBurnerGrabber_SendOPC(void* handle, char* text, uint32_t textSize,
                                                          uint32_t* systemError, void* failure) {
    CallRecord call{text, textSize, systemError, failure};
    return AsGrabber(handle) == nullptr ? call.Fail(STARBURN_ERROR_INVALID_PARAMETER, "no drive") : call.Ok();
}

// Writes the tree to the disc and returns only when it is done, has failed or was cancelled. The
// tree is used in place, so it must not be destroyed during the call.
ORV_DLL_EXPORT int32_t StarBurn_CdvdBurnerGrabber_TrackAtOnceFromTree(void* handle, char* text, uint32_t textSize,
                                                                      uint32_t* systemError, void* failure,
                                                                      void* treeRoot, int32_t, int32_t testWrite,
                                                                      int32_t, int32_t, int32_t) {
    CallRecord call{text, textSize, systemError, failure};
    Grabber* g = AsGrabber(handle);
    DvdTree* tree = AsTree(treeRoot);
    if (g == nullptr || tree == nullptr || tree->volume == nullptr) {
        return call.Fail(STARBURN_ERROR_INVALID_PARAMETER, "no drive or no tree");
    }
    // Cleared at the start so that a cancel meant for an earlier write does not stop this one. It
    // follows that a cancel sent before this point is lost.
    g->cancel = false;
    if (!g->isVirtual) {
        std::string why;
        const int32_t got = RealWrite(*g, *tree->volume, testWrite != 0, why);
        return got == STARBURN_OK ? call.Ok() : call.Fail(got, why);
    }
    return VirtualWrite(*g, *tree->volume, testWrite != 0, call);
}

ORV_DLL_EXPORT int32_t StarBurn_CdvdBurnerGrabber_CloseSession(void* handle, char* text, uint32_t textSize,
                                                               uint32_t* systemError, void* failure) {
    CallRecord call{text, textSize, systemError, failure};
    auto [g, error] = DriveFor(call, handle);
    if (g == nullptr) {
        return error;
    }
    if (!g->isVirtual) {
        return call.Ok();  // the real write closes its session itself
    }
    // Tested after the grabber is known to be good and before the table is changed, so a simulated
    // failure leaves the session open.
    if (FailsAt(*g, "close-session")) {
        return call.Fail(STARBURN_ERROR_DEVICE, "the drive could not close the session", EIO);
    }
    // The counterpart of VirtualWrite, which marks the session open again after each write that
    // reached the disc. This call therefore has to come after the write.
    ChangeDisc(*g, [](win::VirtualDisc& d) { d.sessionClosed = true; });
    return call.Ok();
}

// Only sets a flag and returns at once; the write may go on until it next looks. The flag is
// atomic because the write blocks its own thread, so the cancel may come from another one. It can
// also be sent from the progress callback.
ORV_DLL_EXPORT int32_t StarBurn_CdvdBurnerGrabber_Cancel(void* handle) {
    Grabber* g = AsGrabber(handle);
    if (g == nullptr) {
        return STARBURN_ERROR_INVALID_PARAMETER;
    }
    g->cancel = true;
    return STARBURN_OK;
}

// Builds a tree from a folder and gives it to the caller, who frees it with
// StarBurn_DVDVideo_Destroy or StarBurn_Destroy. The tree pointer is null if building fails.
ORV_DLL_EXPORT int32_t StarBurn_DVDVideo_Create(void** tree, const char* folder, int32_t, char* text,
                                                uint32_t textSize, int32_t* error, const char* label,
                                                const char* publisher, const char* application, int32_t year,
                                                int32_t month, int32_t day, int32_t hour, int32_t minute,
                                                int32_t second, int32_t hundredths) {
    CallRecord call{text, textSize, nullptr, nullptr};
    if (tree == nullptr || folder == nullptr) {
        return call.Fail(STARBURN_ERROR_INVALID_PARAMETER, "no tree or folder");
    }
    *tree = nullptr;
    // The casts keep only the low bits, so a month of 257 would become 1. Callers must pass values
    // already in range.
    StarBurnVolumeTime time{static_cast<uint16_t>(year),   static_cast<uint8_t>(month),
                            static_cast<uint8_t>(day),     static_cast<uint8_t>(hour),
                            static_cast<uint8_t>(minute),  static_cast<uint8_t>(second),
                            static_cast<uint8_t>(hundredths), 0};
    const std::string resolved = win::ResolvePath(win::FromUtf8(folder)).string();
    std::string why;
    DvdTree* made = nullptr;
    // Null label, publisher and application become empty strings, since a std::string cannot be
    // made from a null pointer.
    const int32_t result = CreateDvdTree(&made, resolved, label ? label : "", publisher ? publisher : "",
                                         application ? application : "", time, why);
    if (error != nullptr) {
        *error = result;
    }
    if (result != STARBURN_OK) {
        return call.Fail(result, why);
    }
    *tree = made;
    return call.Ok();
}

// Gives the same product that VirtualWrite compares with the disc's capacity, so a caller can
// check for room before it starts a write.
ORV_DLL_EXPORT int32_t StarBurn_DVDVideo_GetSizeInUCHARs(void* handle, uint64_t* size) {
    DvdTree* tree = AsTree(handle);
    if (tree == nullptr || size == nullptr) {
        return STARBURN_ERROR_INVALID_PARAMETER;
    }
    *size = tree->volume->sectors * kSector;
    return STARBURN_OK;
}

ORV_DLL_EXPORT int32_t StarBurn_DVDVideo_GetTreePointer(void* handle, void** root) {
    DvdTree* tree = AsTree(handle);
    if (tree == nullptr || root == nullptr) {
        return STARBURN_ERROR_INVALID_PARAMETER;
    }
    *root = tree;
    return STARBURN_OK;
}

// A null handle or one of another kind becomes null, and deleting null does nothing. The handle
// comes by value, so unlike StarBurn_Destroy this leaves the caller's pointer set.
ORV_DLL_EXPORT void StarBurn_DVDVideo_Destroy(void* handle) { delete AsTree(handle); }

}  // extern "C"
