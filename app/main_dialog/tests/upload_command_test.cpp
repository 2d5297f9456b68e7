// The main window's upload button: the queue limit, a cancelled sign-in, and an upload item
// made from the two dialogs' answers (scripted), with its card and the category carried over.
#include "main_dialog/upload_item.h"

#include "queue_test_support.h"

#include <gtest/gtest.h>

namespace queuetest {
namespace {

using UploadCommand = QueueDialogTest;

TEST_F(UploadCommand, AFullQueueSaysSoAndOpensNothing)
{
    const int limit = Dialog().TaskLimit();
    for (int i = 0; i < limit; ++i)
        AddTask(TS_READY, TC_NONE);
    int signIns = 0;
    Dialog().m_signInRunner = [&](CString&, CString&, CString&) { return ++signIns, IDCANCEL; };
    Dialog().OnUpload();
    EXPECT_EQ(signIns, 0);
    ASSERT_EQ(Dialog().shown.size(), 1u);
    EXPECT_EQ(Dialog().shown[0].text, L"Files count is larger than " + std::to_wstring(limit) + L"!");
    EXPECT_EQ(Dialog().shown[0].type, 7);
}

TEST_F(UploadCommand, ACancelledSignInEndsTheCommand)
{
    int uploadDialogs = 0;
    Dialog().m_signInRunner = [](CString&, CString&, CString&) { return IDCANCEL; };
    Dialog().m_uploadRunner = [&](UploadDialogValues&) { return ++uploadDialogs, IDCANCEL; };
    Dialog().OnUpload();
    EXPECT_EQ(uploadDialogs, 0);
    EXPECT_EQ(m_tasks.TaskCount(), 0);
}

TEST_F(UploadCommand, TheDialogsAnswersBecomeAnUploadItem)
{
    const std::string clip = Clip("upload/clip.mp4");
    m_app.m_settings.category = 3; // chosen in an earlier run
    std::vector<int> presetCategories;
    Dialog().m_signInRunner = [](CString& code, CString& redirect, CString&) {
        code = L"4/x=y";
        redirect = L"http://127.0.0.1:5123/";
        return IDOK;
    };
    Dialog().m_uploadRunner = [&](UploadDialogValues& values) {
        presetCategories.push_back(values.categoryIndex);
        EXPECT_STREQ(values.code.GetString(), L"4/x=y");
        values.videoPath = Wide(clip);
        values.title = L"A title";
        values.description = L"About it";
        values.categoryId = L"10";
        values.categoryIndex = 8;
        values.keywords = L"a,b";
        values.isPrivate = 1;
        values.shareTwitter = 1;
        return IDOK;
    };
    Dialog().OnUpload();
    ASSERT_EQ(m_tasks.TaskCount(), 1);
    const uint32_t id = m_tasks.IdAt(0);
    EXPECT_EQ(id, 9001u);
    const ListFile_Process task = Task(id);
    EXPECT_EQ(task.kind, TASK_UPLOAD);
    EXPECT_EQ(task.state, TS_READY);
    EXPECT_EQ(task.code, TC_NONE);
    EXPECT_EQ(task.workerPid, -1);
    EXPECT_EQ(Narrow(task.input), clip);
    EXPECT_EQ(Narrow(task.upload.videoPath), clip);
    EXPECT_STREQ(task.upload.authCode.GetString(), L"4/x=y");
    EXPECT_STREQ(task.upload.signInText.GetString(), L"http://127.0.0.1:5123/");
    EXPECT_STREQ(task.upload.title.GetString(), L"A title");
    EXPECT_STREQ(task.upload.categoryId.GetString(), L"10");
    EXPECT_EQ(task.upload.categoryIndex, 8);
    EXPECT_STREQ(task.upload.keywords.GetString(), L"a,b");
    EXPECT_EQ(task.upload.isPrivate, 1);
    EXPECT_EQ(task.upload.shareFacebook, 0);
    EXPECT_EQ(task.upload.shareTwitter, 1);
    ASSERT_EQ(Cards().cards.size(), 1u);
    EXPECT_EQ(Cards().cards[0].fields.taskKind, TASK_UPLOAD);
    EXPECT_STREQ(Cards().cards[0].fields.displayName.GetString(), L"clip.mp4");

    // The "Category" setting keeps the category chosen: the next upload dialog starts at it,
    // and one cancelled after choosing another changes nothing.
    EXPECT_EQ(m_app.m_settings.category, 8);
    Dialog().m_uploadRunner = [&](UploadDialogValues& values) {
        presetCategories.push_back(values.categoryIndex);
        values.categoryIndex = 2;
        return IDCANCEL;
    };
    Dialog().OnUpload();
    EXPECT_EQ(presetCategories, (std::vector<int>{3, 8}));
    EXPECT_EQ(m_app.m_settings.category, 8);
    EXPECT_EQ(m_tasks.TaskCount(), 1);
}

// The engine belongs to the window that made it: registered with this test's own service by
// the first upload (never one left from an earlier window of the process), and taken back and
// destroyed when the window closes its services.
TEST_F(UploadCommand, TheEngineIsTheWindowsAndGoesWhenItsServicesClose)
{
    const std::string clip = Clip("upload/engine.mp4");
    EXPECT_EQ(m_service->Uploader(), nullptr);
    Dialog().m_signInRunner = [](CString& code, CString&, CString&) {
        code = L"4/engine";
        return IDOK;
    };
    Dialog().m_uploadRunner = [&](UploadDialogValues& values) {
        values.videoPath = Wide(clip);
        values.title = L"Engine";
        values.categoryId = L"10";
        values.categoryIndex = 8;
        return IDOK;
    };
    Dialog().OnUpload();
    ASSERT_EQ(m_tasks.TaskCount(), 1);
    UploadJob* engine = m_service->Uploader();
    ASSERT_NE(engine, nullptr);
    Dialog().OnUpload(); // a second upload keeps the one engine
    EXPECT_EQ(m_service->Uploader(), engine);
    Dialog().CarryOutClose();
    EXPECT_EQ(m_service->Uploader(), nullptr);
}

// A start of upload items whose single-use code went with an earlier run signs each in again:
// the new code, redirect and verifier go into the item; a cancelled sign-in leaves that item
// out of the start, failed with its earlier cause. Items that still hold their code, and
// running ones, open no sign-in.
TEST_F(UploadCommand, AStartOfSpentUploadsSignsInAgain)
{
    auto upload = [&](int32_t state, int32_t code, const wchar_t* authCode) {
        const uint32_t id = AddTask(state, code, TASK_UPLOAD);
        TaskTable::Guard guard(m_tasks.TaskLock());
        UPLOAD_PARAM& part = m_tasks.LookupTask(id)->value.upload;
        part.authCode = authCode;
        if (state == TS_FAILED) {
            part.failureKind = UF_CONNECTION;
            part.failureText = L"The upload was answered 503.";
        }
        return id;
    };
    const uint32_t failed = upload(TS_FAILED, TC_FAILED, L"");
    const uint32_t fresh = upload(TS_READY, TC_NONE, L"4/unused");
    const uint32_t declined = upload(TS_FAILED, TC_FAILED, L"");
    const uint32_t running = upload(TS_RUNNING, TC_RUNNING, L"");
    int signIns = 0;
    Dialog().m_signInRunner = [&](CString& code, CString& redirect, CString& verifier) {
        if (++signIns == 2)
            return IDCANCEL;
        code = L"4/again";
        redirect = L"http://127.0.0.1:5124/";
        verifier = L"verifier-of-the-new-sign-in";
        return IDOK;
    };
    std::vector<uint32_t> ids{failed, fresh, declined, running};
    Dialog().SignInAgainForSpentUploads(ids);
    EXPECT_EQ(signIns, 2);
    EXPECT_EQ(ids, (std::vector<uint32_t>{failed, fresh, running}));
    const ListFile_Process again = Task(failed);
    EXPECT_STREQ(again.upload.authCode.GetString(), L"4/again");
    EXPECT_STREQ(again.upload.signInText.GetString(), L"http://127.0.0.1:5124/");
    EXPECT_STREQ(again.upload.codeVerifier.GetString(), L"verifier-of-the-new-sign-in");
    const ListFile_Process kept = Task(declined);
    EXPECT_EQ(kept.state, TS_FAILED);
    EXPECT_EQ(kept.upload.failureKind, UF_CONNECTION);
    EXPECT_STREQ(kept.upload.failureText.GetString(), L"The upload was answered 503.");
    EXPECT_TRUE(kept.upload.authCode.IsEmpty());
    EXPECT_STREQ(Task(fresh).upload.authCode.GetString(), L"4/unused");
}

} // namespace
} // namespace queuetest
