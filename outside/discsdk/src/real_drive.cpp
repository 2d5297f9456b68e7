// Real drives through the system's optical-drive library (libburn): a device such as
// "/dev/sr0", or its file-backed pseudo-drive "stdio:<path>".
#include "grabber.h"

#include <libburn/libburn.h>

using namespace burn;  // the library header declares its C calls in this namespace for C++

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace discsdk {

// Runs real drives through libburn: opens one, answers questions about its disc and writes a
// Volume to it. RealOpen must come first; it hangs a RealDrive on the Grabber, with Release as the
// deleter, and the other functions report no drive or no disc while that pointer is empty.
// RealReady builds on RealDiscType's code for an empty drive. RealWrite blocks its caller: a
// feeder thread reads the volume into a socket pair, libburn burns from the other end, and the
// calling thread polls progress and passes on a cancellation.
struct RealDrive {
    burn_drive_info* infos = nullptr;
    burn_drive* drive = nullptr;
};

namespace {

// Held by RealOpen and Release, so that one thread's open cannot overlap another's release.
std::mutex& LibraryLock() {
    static std::mutex lock;
    return lock;
}

// The static runs once per process and remembers the outcome: after a failed start, later opens
// fail too without another try.
bool Initialize() {
    static bool ready = [] {
        if (burn_initialize() != 1) {
            return false;
        }
        // Nothing is queued for the program to fetch; messages of severity SORRY and above go to
        // stderr with this prefix.
        burn_msgs_set_severities(const_cast<char*>("NEVER"), const_cast<char*>("SORRY"),
                                 const_cast<char*>("discsdk: "));
        return true;
    }();
    return ready;
}

// The drive is given back before the info array it was taken from is freed; the 0 asks for no
// eject.
void Release(RealDrive* real) {
    if (real == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> hold(LibraryLock());
    if (real->drive != nullptr) {
        burn_drive_release(real->drive, 0);
    }
    if (real->infos != nullptr) {
        burn_drive_info_free(real->infos);
    }
    delete real;
}

// The SDK's disc-type code of a medium profile (MMC numbers; 0xffff is the pseudo-drive).
int32_t CodeOfProfile(int profile) {
    struct Pair {
        int profile;
        int32_t code;
    } map[] = {{0x08, 1},  {0x09, 2},  {0x0a, 3},  {0x10, 4},  {0x11, 5},  {0x12, 9},  {0x13, 7},
               {0x14, 7},  {0x15, 15}, {0x16, 15}, {0x1a, 8},  {0x1b, 6},  {0x2a, 16}, {0x2b, 13},
               {0x40, 17}, {0x41, 18}, {0x42, 18}, {0x43, 19}, {0xffff, 9}};
    for (const Pair& p : map) {
        if (p.profile == profile) {
            return p.code;
        }
    }
    return 0;
}

}  // namespace

int32_t RealOpen(Grabber& g, std::string& why) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    if (!Initialize()) {
        why = "the optical-drive library did not start";
        return STARBURN_ERROR_NO_DEVICE;
    }
    auto* real = new RealDrive;
    std::vector<char> address(g.devicePath.begin(), g.devicePath.end());
    address.push_back('\0');
    if (burn_drive_scan_and_grab(&real->infos, address.data(), 1) != 1 || real->infos == nullptr) {
        // Deleted directly, because Release would lock the mutex this function already holds, and
        // it is not recursive.
        delete real;
        why = "the drive " + g.devicePath + " cannot be opened";
        return STARBURN_ERROR_NO_DEVICE;
    }
    real->drive = real->infos[0].drive;
    g.real = std::unique_ptr<RealDrive, void (*)(RealDrive*)>(real, &Release);
    return STARBURN_OK;
}

int32_t RealInformation(Grabber& g, std::string& vendor, std::string& product, std::string& revision) {
    if (!g.real) {
        return STARBURN_ERROR_NO_DEVICE;
    }
    const burn_drive_info& info = g.real->infos[0];
    // strnlen stops at the array's end, so a field filled without a terminator is still read
    // within bounds.
    vendor.assign(info.vendor, strnlen(info.vendor, sizeof info.vendor));
    product.assign(info.product, strnlen(info.product, sizeof info.product));
    revision.assign(info.revision, strnlen(info.revision, sizeof info.revision));
    return STARBURN_OK;
}

// 14 stands for no open drive or no usable disc and is what RealReady tests for; 0 means that a
// disc is present but its profile is unknown, which RealReady lets pass.
int32_t RealDiscType(Grabber& g) {
    if (!g.real) {
        return 14;
    }
    const burn_disc_status status = burn_disc_get_status(g.real->drive);
    if (status == BURN_DISC_EMPTY || status == BURN_DISC_UNREADY) {
        return 14;
    }
    int profile = 0;
    char name[80] = {};
    if (burn_disc_get_profile(g.real->drive, &profile, name) != 1) {
        return 0;
    }
    return CodeOfProfile(profile);
}

int32_t RealBlank(Grabber& g, bool& blank, std::string& why) {
    // Set first so the caller's flag is defined on the error returns too.
    blank = false;
    if (!g.real) {
        why = "the drive is not open";
        return STARBURN_ERROR_NO_DEVICE;
    }
    const burn_disc_status status = burn_disc_get_status(g.real->drive);
    if (status == BURN_DISC_EMPTY || status == BURN_DISC_UNREADY) {
        why = "no disc in the drive";
        return STARBURN_ERROR_NOT_READY;
    }
    blank = status == BURN_DISC_BLANK;
    return STARBURN_OK;
}

int32_t RealReady(Grabber& g, std::string& why) {
    const int32_t type = RealDiscType(g);
    if (type == 14) {
        why = "the drive is not ready";
        return STARBURN_ERROR_NOT_READY;
    }
    return STARBURN_OK;
}

int32_t RealSpeeds(Grabber& g, uint32_t write, uint32_t& inUse, uint32_t& fastest) {
    if (!g.real) {
        return STARBURN_ERROR_NO_DEVICE;
    }
    // The library counts 1000 bytes a second; 0 asks for the fastest.
    burn_drive_set_speed(g.real->drive, 0, write == STARBURN_SPEED_FASTEST ? 0 : static_cast<int>(write));
    const int speed = burn_drive_get_write_speed(g.real->drive);
    fastest = speed > 0 ? static_cast<uint32_t>(speed) : 0;
    // Worked out from the request and the drive's top speed, not read back: with a top of 11080, a
    // request of 20000 reports 11080 and one of 4000 reports 4000.
    inUse = write == STARBURN_SPEED_FASTEST || write > fastest ? fastest : write;
    return STARBURN_OK;
}

int32_t RealWrite(Grabber& g, const Volume& volume, bool testWrite, std::string& why) {
    if (!g.real) {
        why = "the drive is not open";
        return STARBURN_ERROR_NO_DEVICE;
    }
    burn_drive* drive = g.real->drive;
    const uint64_t total = volume.sectors * kSector;
    // The volume reaches the library through a socket pair that a feeder thread fills (a
    // socket, so that a reader gone early fails the feeder's send instead of raising SIGPIPE).
    int pipeFds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeFds) != 0) {
        why = "no channel for the write";
        return STARBURN_ERROR_WRITE;
    }
    shutdown(pipeFds[0], SHUT_WR);
    std::atomic<bool> feedFailed{false};
    std::thread feeder([&] {
        // Chunks of 1 MiB; total is a whole number of sectors, so a shorter last chunk is too and
        // length / kSector loses nothing.
        std::vector<uint8_t> buffer(512 * kSector);
        for (uint64_t done = 0; done < total && !g.cancel;) {
            const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), total - done));
            if (volume.Read(buffer.data(), length / kSector, static_cast<uint32_t>(done / kSector)) != STARBURN_OK) {
                feedFailed = true;
                break;
            }
            for (size_t sent = 0; sent < length;) {
                ssize_t n = send(pipeFds[1], buffer.data() + sent, length - sent, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    feedFailed = true;
                    break;
                }
                sent += static_cast<size_t>(n);
            }
            if (feedFailed) {
                break;
            }
            done += length;
        }
    });

    // The library closes the descriptor it is given when the source is freed.
    burn_source* source = burn_fd_source_new(dup(pipeFds[0]), -1, static_cast<off_t>(total));
    burn_disc* disc = burn_disc_create();
    burn_session* session = burn_session_create();
    burn_track* track = burn_track_create();
    burn_disc_add_session(disc, session, BURN_POS_END);
    burn_track_define_data(track, 0, 0, 0, BURN_MODE1);
    burn_track_set_source(track, source);
    burn_session_add_track(session, track, BURN_POS_END);
    burn_write_opts* options = burn_write_opts_new(drive);
    burn_write_opts_set_perform_opc(options, 0);
    burn_write_opts_set_multi(options, 0);
    burn_write_opts_set_simulate(options, testWrite ? 1 : 0);
    burn_write_opts_set_underrun_proof(options, g.bup ? 1 : 0);
    char reasons[BURN_REASONS_LEN] = {};
    int32_t result = STARBURN_OK;
    // Picks a write type that suits the disc and the options; with none, reasons says why and
    // nothing has been written.
    if (burn_write_opts_auto_write_type(options, disc, reasons, 0) == BURN_WRITE_NONE) {
        why = std::string("the disc cannot take this write: ") + reasons;
        result = STARBURN_ERROR_DEVICE;
    } else {
        // Returns at once while a library thread burns, so the options, disc and source have to
        // live until the drive reports idle.
        burn_disc_write(options, disc);
        burn_progress progress{};
        bool cancelled = false;
        while (burn_drive_get_status(drive, &progress) != BURN_DRIVE_IDLE) {
            if (g.cancel && !cancelled) {
                burn_drive_cancel(drive);
                cancelled = true;
            }
            if (progress.sectors > 0) {
                ReportProgress(g, total, static_cast<uint64_t>(progress.sector) * kSector);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Cancellation is tested first, since a cancelled write can look like a drive error as
        // well.
        if (g.cancel) {
            why = "the write was cancelled";
            result = STARBURN_ERROR_CANCELLED;
        } else if (!burn_drive_wrote_well(drive) || feedFailed) {
            why = feedFailed ? "a source of the tree changed or vanished while it was written"
                             : "the drive reported a write error";
            result = STARBURN_ERROR_WRITE;
        }
    }
    if (result != STARBURN_OK) {
        g.cancel = true;  // stops the feeder
    }
    burn_write_opts_free(options);
    burn_source_free(source);
    burn_track_free(track);
    burn_session_free(session);
    burn_disc_free(disc);
    // A feeder still blocked in a send (the library stopped reading) fails it and ends.
    shutdown(pipeFds[1], SHUT_RDWR);
    // Joined after the shutdown that unblocks it and before the closes, so it never sends on a
    // closed descriptor. It also uses locals of this function by reference.
    feeder.join();
    // The library's own copy from dup went with the source; this closes the original.
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (result == STARBURN_OK) {
        // The last poll may have come short of the end, so the full count is reported before the
        // finish callback; failures get neither.
        ReportProgress(g, total, total);
        if (g.callback != nullptr) {
            g.callback(STARBURN_CALLBACK_WRITE_FINISHED, g.context, nullptr, nullptr);
        }
    }
    return result;
}

}  // namespace discsdk
