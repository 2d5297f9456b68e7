// The rules of the sign-in and upload dialogs, apart from their windows: the category table
// of the language file, the sign-in page titles and the checks of the upload form.
#pragma once

#include "mfc/cstring.h"

#include <optional>
#include <vector>

namespace upload_rules {

struct Category {
    CString id;
    CString name;
};

// "<id>,<name>;<id>,<name>;..." with one space put in front, taken as tokens up to the next
// "," (id) and ";" (name), leading delimiters skipped, until an id token is empty.
std::vector<Category> ParseCategoryTable(const CString& text);
// The language file's table (section "UpLoadDialog", key "IDS_CATEGORY_COMMON").
std::vector<Category> ReadCategoryTable(const CString& languageFile);

enum class TitleKind { Other, Success, Denied };
struct SignInTitle {
    TitleKind kind = TitleKind::Other;
    CString code; // with Success: the text after "Success code=", whole
};
// Reads a result page's title (cut to its first 259 characters first). A success without a
// code counts as no result.
SignInTitle ParseSignInTitle(const CString& title);

struct UploadForm {
    CString title;
    CString description;
    CString keywords;
    int categoryIndex = -1; // -1: no selection
};
struct Refusal {
    const wchar_t* key;  // in the section "UpLoadDialog"
    const wchar_t* text; // the English default
};
// The first rule the form breaks, in the dialog's order; none when it passes.
std::optional<Refusal> ValidateUploadForm(const UploadForm& form);

// The longest a media file may run to be uploaded, in seconds (15 minutes).
inline constexpr int kMaxUploadSeconds = 900;

} // namespace upload_rules
