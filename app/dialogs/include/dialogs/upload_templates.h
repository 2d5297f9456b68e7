// The templates of the sign-in dialog (454) and the upload dialog (461), registered once per
// process before the first of them is made, and the control ids of the upload dialog.
#pragma once

inline constexpr unsigned kYoutubeLoginDialogId = 454;
inline constexpr unsigned kUpLoadYTBDialogId = 461;

inline constexpr int kUploadPathEditId = 1397;
inline constexpr int kUploadBrowseButtonId = 1399;
inline constexpr int kUploadTitleEditId = 1277;
inline constexpr int kUploadDescriptionEditId = 1278;
inline constexpr int kUploadCategoryListId = 1276;
inline constexpr int kUploadKeywordsEditId = 1279;
inline constexpr int kUploadPrivateBoxId = 1219;
inline constexpr int kUploadFacebookBoxId = 1295;
inline constexpr int kUploadTwitterBoxId = 1297;
inline constexpr int kUploadOkButtonId = 1307;
inline constexpr int kUploadCloseButtonId = 1303;
inline constexpr int kUploadTitleLabelId = 1320;
inline constexpr int kUploadDescriptionLabelId = 1281;
inline constexpr int kUploadKeywordsLabelId = 1183;
inline constexpr int kUploadCategoryLabelId = 1269;
inline constexpr int kUploadVideoLabelId = 1402;
inline constexpr int kUploadGroupId = 1291;
inline constexpr int kUploadNoticeId = 1421;
inline constexpr int kUploadTermsLinkId = 1422;

void RegisterUploadTemplates();
