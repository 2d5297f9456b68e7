// Plays the main program for the tests of its sudden death: runs the conversion service
// with one conversion of argv[1] into argv[2] and writes the worker's pid into argv[3]
// once the conversion runs; then waits to be killed.
#include "service/convert_service.h"

#include "win/text.h"

#include <chrono>
#include <fstream>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 4 || !ThreadLib::Startup(1999))
        return 1;
    TaskTable tasks;
    CConvertService service(tasks, nullptr);
    if (!service.ControlBlockOpen())
        return 1;
    service.Initialize({10, 200});
    if (service.StartThreads() != 1)
        return 1;
    service.SetMaxActive(2);
    ListFile_Process task;
    task.kind = TASK_CONVERT;
    task.workerPid = -1;
    task.sourceMode = 1;
    task.optionScale = 1;
    task.input = CString(win::FromUtf8(argv[1]).c_str());
    task.sourceAsAdded = task.input;
    task.output = CString(win::FromUtf8(argv[2]).c_str());
    task.format = L"mp4";
    task.video.strCodec = L"h264";
    task.video.nWidth = 640;
    task.video.nHeight = 480;
    task.video.strFrameRate = L"25";
    task.video.nBitRate = 300;
    task.audio.strCodec = L"aac";
    task.audio.fBitRate = 96.0f;
    task.audio.nSampleRate = 44100;
    task.audio.nChannels = 2;
    task.quality = 2;
    if (!tasks.AddTask(1, task))
        return 1;
    auto list = std::make_unique<RequestList>();
    list->ids = {1};
    list->code = REQ_START;
    service.Requests().Push(list);
    for (;;) {
        ListFile_Process copy;
        if (tasks.CopyTask(1, copy) && copy.state == TS_RUNNING && copy.workerPid != -1) {
            std::ofstream(argv[3]) << copy.workerPid << "\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}
