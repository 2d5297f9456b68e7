// The sign-in and upload dialogs' rules.
#include "dialogs/upload_rules.h"

#include "skin/ini_values.h"

namespace upload_rules {

namespace {

// Splits the category table into id and name pairs, reads the outcome of a sign-in from a page
// title, and decides whether an upload form may be sent. NextToken does the splitting for both the
// table and the keywords. Nothing is kept between calls; the dialogs hold the results. Categories
// are found by position, so this table must stay in the order of the names the upload dialog
// lists: index 3, for instance, is id 27, Education.
constexpr wchar_t kDefaultCategories[] =
    L"-1, ;2,Autos;23,Comedy;27,Education;24,Entertainment;1,Film;20,Games;26,Howto;10,Music;25,News;29,Nonprofit;"
    L"22,People;15,Animals;28,Tech;17,Sports;19,Travel;";

// The next token up to `delimiter`, leading delimiters skipped; empty at the end.
CString NextToken(const CString& text, wchar_t delimiter, int& at)
{
    // Skipping leading delimiters means an empty field swallows the next one: in "5,;7,A;" the
    // name after id 5 comes out as "7,A". A blank name therefore needs at least a space, as in the
    // first default entry.
    while (at < text.GetLength() && text[at] == delimiter)
        ++at;
    const int start = at;
    while (at < text.GetLength() && text[at] != delimiter)
        ++at;
    CString token = text.Mid(start, at - start);
    if (at < text.GetLength())
        ++at;
    return token;
}

bool HasAngles(const CString& text) { return text.Find(L'<') >= 0 || text.Find(L'>') >= 0; }

} // namespace

std::vector<Category> ParseCategoryTable(const CString& text)
{
    std::vector<Category> table;
    // The added space makes the first id a token even if the text is empty or starts with a comma.
    // It stays in the id, so the default table yields " -1" and whoever uses the id has to trim
    // it.
    const CString spaced = L" " + text;
    int at = 0;
    while (true) {
        Category entry;
        entry.id = NextToken(spaced, L',', at);
        if (entry.id.IsEmpty())
            break;
        entry.name = NextToken(spaced, L';', at);
        table.push_back(entry);
    }
    return table;
}

std::vector<Category> ReadCategoryTable(const CString& languageFile)
{
    return ParseCategoryTable(ReadIniString(L"UpLoadDialog", L"IDS_CATEGORY_COMMON", kDefaultCategories, languageFile));
}

SignInTitle ParseSignInTitle(const CString& title)
{
    const CString cut = title.Left(259);
    SignInTitle result;
    const CString success = L"Success code=";
    const int at = cut.Find(success);
    if (at >= 0) {
        // Everything behind the marker is the code: "Success code=ab12" gives "ab12". If nothing
        // follows, the kind keeps its default and the title is not searched for a denial.
        result.code = cut.Mid(at + success.GetLength());
        if (!result.code.IsEmpty())
            result.kind = TitleKind::Success;
        return result;
    }
    if (cut.Find(L"Denied error=") >= 0)
        result.kind = TitleKind::Denied;
    return result;
}

// The checks follow one another and the first failure is returned, so the user gets one message at
// a time; nullopt means the form passed.
std::optional<Refusal> ValidateUploadForm(const UploadForm& form)
{
    const int titleLength = form.title.GetLength();
    if (titleLength < 1 || titleLength > 100)
        return Refusal{L"IDS_MESSAGE_TITLE1", L"Title is too long or short!"};
    if (HasAngles(form.title))
        return Refusal{L"IDS_MESSAGE_TITLE2", L"Title contain invalid word ('<','>') !"};
    // Index 0 is the "Choose Category" placeholder, not a real category.
    if (form.categoryIndex <= 0)
        return Refusal{L"IDS_MESSAGE_CATEGORY", L"Please Select Category!"};
    if (form.description.GetLength() > 5000)
        return Refusal{L"IDS_MESSAGE_DESCRIPTIONS1", L"Description is too long!"};
    if (HasAngles(form.description))
        return Refusal{L"IDS_MESSAGE_DESCRIPTIONS2", L"Description contains invalid word ('<','>') !"};
    const int keywordsLength = form.keywords.GetLength();
    // Keywords may be left out, but a single character is refused; 2 to 500 characters pass.
    if (keywordsLength != 0 && (keywordsLength < 2 || keywordsLength > 500))
        return Refusal{L"IDS_MESSAGE_KEYWORDS1", L"Keywords are too long or short!"};
    if (HasAngles(form.keywords) || form.keywords.Find(L'"') >= 0)
        return Refusal{L"IDS_MESSAGE_KEYWORDS2", L"Keywords contain invalid word ('<','>') !"};
    int at = 0;
    while (true) {
        // Runs of spaces are skipped, so an empty word can only mean the end of the text. A word
        // of 30 characters passes, one of 31 is refused.
        const CString word = NextToken(form.keywords, L' ', at);
        if (word.IsEmpty())
            break;
        if (word.GetLength() > 30)
            return Refusal{L"IDS_MESSAGE_KEYWORDS3", L"Keywords is too long!"};
    }
    return std::nullopt;
}

} // namespace upload_rules
