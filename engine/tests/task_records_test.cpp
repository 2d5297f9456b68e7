/*
 * Checks the defaults and copying of the task records, the fixed numbers of the codes, and the
 * table that stores tasks by id. The table keeps two views that must change together: a lookup
 * from id to task and an array giving the queue order. Id 0 is reserved for "no task", so it can
 * be neither added nor found. Code that walks the order while another thread adds tasks has to
 * hold the task lock.
 */
#include "engine/engine.h" // the front door compiles on its own
#include "engine/task_records.h"
#include "engine/task_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(TaskRecords, NewConvertingTemHasItsDefaults)
{
    // Nothing is assigned before the checks, so each value has to come from the type's own
    // initialisation. A new field without a default could hold leftover memory.
    CONVERTING_TEM task;
    EXPECT_EQ(task.fillMode, 1);
    EXPECT_EQ(task.splitBySize, 1);
    EXPECT_EQ(task.matchSource, 0);
    EXPECT_EQ(task.sourceMode, 0);
    EXPECT_EQ(task.audio.nChannels, -1);
    EXPECT_EQ(task.audio.fBitRate, -1.0f);
    EXPECT_EQ(task.audio.nSampleRate, -1);
    EXPECT_EQ(task.video.nBitRate, -1);
    EXPECT_EQ(task.video.nWidth, -1);
    EXPECT_EQ(task.video.nHeight, -1);
    EXPECT_TRUE(task.audio.strCodec.IsEmpty());
    EXPECT_TRUE(task.video.strFrameRate.IsEmpty());
    EXPECT_TRUE(task.input.IsEmpty());
    EXPECT_TRUE(task.sources.empty());
    EXPECT_EQ(task.ratio, 0.0);
    EXPECT_EQ(task.previewFrame, nullptr);
}

TEST(TaskRecords, NewListFileProcessHasItsQueueFields)
{
    ListFile_Process task;
    EXPECT_EQ(task.workerPid, -1);
    EXPECT_EQ(task.state, TS_READY);
    EXPECT_EQ(task.kind, TASK_CONVERT);
    EXPECT_EQ(task.burn.subKind, BURN_NONE);
    EXPECT_EQ(task.iso.imageType, 0);
    EXPECT_TRUE(task.upload.videoPath.IsEmpty());
    // This record starts with the same fill mode as a new CONVERTING_TEM.
    EXPECT_EQ(task.fillMode, 1);
}

TEST(TaskRecords, CopyKeepsTheSourceListInOrder)
{
    ListFile_Process task;
    task.sources = {CString(L"/v/a.mp4"), CString(L"/v/b.mp4"), CString(L"/v/c.mp4")};
    task.input = L"/v/a.mp4";
    task.upload.title = L"Holiday";
    task.burn.discTitle = L"DISC";
    task.state = TS_PAUSED;

    ListFile_Process copy;
    // Assigning to an existing object tests the assignment operator, including the nested upload
    // and burn parts, rather than the copy constructor.
    copy = task;
    ASSERT_EQ(copy.sources.size(), 3u);
    EXPECT_EQ(copy.sources[0], CString(L"/v/a.mp4"));
    EXPECT_EQ(copy.sources[1], CString(L"/v/b.mp4"));
    EXPECT_EQ(copy.sources[2], CString(L"/v/c.mp4"));
    EXPECT_EQ(copy.upload.title, CString(L"Holiday"));
    EXPECT_EQ(copy.burn.discTitle, CString(L"DISC"));
    EXPECT_EQ(copy.state, TS_PAUSED);

    // Changing the copy must not reach the original, which would happen if the two shared their
    // list or string storage.
    copy.sources[0] = L"/v/z.mp4";
    copy.input += L".bak";
    EXPECT_EQ(task.sources[0], CString(L"/v/a.mp4"));
    EXPECT_EQ(task.input, CString(L"/v/a.mp4"));
}

TEST(TaskRecords, CodesKeepTheirWireValues)
{
    // The expected values are written as plain numbers because separate processes exchange these
    // codes. Renumbering them on one side would make the other misread a command or state, for
    // example 8 for REQ_QUIT.
    EXPECT_EQ(TASK_RIP_DVD, 4);
    EXPECT_EQ(TS_STOPPING, 9);
    EXPECT_EQ(TS_LAUNCHED, 8);
    EXPECT_EQ(TC_PAUSED, 14);
    EXPECT_EQ(TC_NO_FREE_SLOT, 15);
    EXPECT_EQ(TC_STOPPED, 16);
    EXPECT_EQ(REQ_QUIT, 8);
    EXPECT_EQ(REQ_START_WAITING, 9);
}

TEST(TaskTable, LookupOfZeroOrUnknownIdIsNull)
{
    TaskTable table;
    // Id 0 is looked up both in an empty table and after an add, as it must give null in either
    // state.
    EXPECT_EQ(table.LookupTask(0), nullptr);
    ASSERT_TRUE(table.AddTask(9001, ListFile_Process()));
    EXPECT_EQ(table.LookupTask(0), nullptr);
    EXPECT_EQ(table.LookupTask(9002), nullptr);
    TaskEntry* entry = table.LookupTask(9001);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->key, 9001u);
}

TEST(TaskTable, AddAppendsToTheOrderAndRemoveClosesTheGap)
{
    TaskTable table;
    for (uint32_t id : {9001u, 9002u, 9003u})
        ASSERT_TRUE(table.AddTask(id, ListFile_Process()));
    EXPECT_FALSE(table.AddTask(9002, ListFile_Process())) << "an id is stored once";
    EXPECT_FALSE(table.AddTask(0, ListFile_Process())) << "0 never names a task";
    // The order is 9001, 9002, 9003. Removing position 1 drops 9002 and moves 9003 from position 2
    // to 1, so position 2 then reads as 0. That result for an unused position is unambiguous
    // because 0 is never a task id.
    ASSERT_TRUE(table.RemoveAt(1));
    EXPECT_EQ(table.Order().count, 2);
    EXPECT_EQ(table.IdAt(0), 9001u);
    EXPECT_EQ(table.IdAt(1), 9003u);
    EXPECT_EQ(table.IdAt(2), 0u);
    // The removal has to reach the id lookup too, not just the order.
    EXPECT_EQ(table.LookupTask(9002), nullptr);
    EXPECT_EQ(table.TaskCount(), 2);
    // Two tasks remain, so valid positions are 0 and 1, and 2 is one past the end.
    EXPECT_FALSE(table.RemoveAt(2));
    EXPECT_FALSE(table.RemoveAt(-1));
}

TEST(TaskTable, OrderHoldsAtMost200Tasks)
{
    TaskTable table;
    for (uint32_t i = 0; i < 200; ++i)
        ASSERT_TRUE(table.AddTask(9001 + i, ListFile_Process()));
    // Ids 9001 to 9200 fill the order. The 201st task is refused and must leave the count at 200.
    EXPECT_FALSE(table.AddTask(9201, ListFile_Process()));
    EXPECT_EQ(table.TaskCount(), 200);
}

TEST(TaskTable, CopyTaskLeavesTheStoredTaskAlone)
{
    TaskTable table;
    ListFile_Process task;
    task.output = L"/out/a.mp4";
    ASSERT_TRUE(table.AddTask(9001, task));
    ListFile_Process copy;
    ASSERT_TRUE(table.CopyTask(9001, copy));
    // Edits to the copy stay with the caller. Changing the stored task means going through the
    // entry that LookupTask returns.
    copy.output = L"/out/b.mp4";
    EXPECT_EQ(table.LookupTask(9001)->value.output, CString(L"/out/a.mp4"));
    EXPECT_FALSE(table.CopyTask(9002, copy));
}

TEST(TaskTable, AddThreadAndServiceThreadShareTheTableUnderTheTaskLock)
{
    TaskTable table;
    std::atomic<bool> adding{true};
    std::thread adder([&] {
        for (uint32_t i = 0; i < 150; ++i) {
            ListFile_Process task;
            task.input = L"/in/file.mp4";
            // The adder holds no guard of its own, so keeping it apart from the walk below is left
            // to AddTask.
            table.AddTask(9001 + i, task);
        }
        adding = false;
    });
    // A service pass: walks the queue order and updates the tasks it finds, under the lock.
    int passes = 0;
    // The second condition ensures at least one pass even if the adder finishes before this loop
    // starts.
    while (adding || passes == 0) {
        // The guard covers the whole walk, so neither the order nor an entry changes between
        // reading an id and updating its task. It is released at the end of each pass, which lets
        // the adder in.
        TaskTable::Guard guard(table.TaskLock());
        const QueueOrder& order = table.Order();
        for (int32_t p = 0; p < order.count; ++p) {
            TaskEntry* entry = table.LookupTask(static_cast<uint32_t>(order.ids[p]));
            ASSERT_NE(entry, nullptr) << "every id of the order is in the map";
            entry->value.done += 1;
        }
        ++passes;
    }
    // After the join no more adds can happen, so the final counts can be read without the lock.
    // Both must be 150, showing that no add was lost and that the two views agree.
    adder.join();
    EXPECT_EQ(table.TaskCount(), 150);
    EXPECT_EQ(table.Order().count, 150);
}
