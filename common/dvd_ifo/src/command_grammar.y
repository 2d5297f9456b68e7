// The command language: statements for pre, post, cell and button commands.
%define api.pure full
%define api.prefix {orvvm}
%define parse.error custom
%parse-param {dvd::CommandParse* parse}
// The dangling else, shifted onto the nearest if.
%expect 1
%lex-param {dvd::CommandParse* parse}

%code requires {
#include "command_parse.h"
}

%union {
    int32_t number;
    dvd::VmStatement* node;
}

%code {
namespace
{

int orvvmlex(ORVVMSTYPE* value, dvd::CommandParse* parse)
{
    return parse->NextToken(&value->number);
}

void orvvmerror(dvd::CommandParse* parse, const char* message)
{
    parse->SyntaxError(std::strcmp(message, "memory exhausted") == 0 ? "parser stack overflow" : message);
}

using dvd::VmStatement;

VmStatement* Node(int op)
{
    auto* n = new VmStatement;
    n->op = op;
    return n;
}

// Hands the right operand to the left node when it already is a node of `op`.
VmStatement* Combine(int op, VmStatement* left, VmStatement* right)
{
    if (left->op != op) {
        VmStatement* n = Node(op);
        n->child.reset(left);
        left = n;
    }
    std::unique_ptr<VmStatement>* tail = &left->child;
    while (*tail)
        tail = &(*tail)->next;
    tail->reset(right);
    return left;
}

VmStatement* Value(int32_t value)
{
    VmStatement* n = Node(15);
    n->ints[0] = value;
    return n;
}

VmStatement* SetWith(int op, int32_t reg, VmStatement* e)
{
    VmStatement* n = Node(5);
    n->ints[0] = reg;
    n->child.reset(op == 15 ? e : Combine(op, Value(reg - 256), e));
    return n;
}

VmStatement* Link(int op, int32_t ts, int32_t target, int32_t chapter, int32_t resume)
{
    VmStatement* n = Node(op);
    n->ints = {ts, target, chapter, resume};
    return n;
}

VmStatement* Append(VmStatement* first, VmStatement* rest)
{
    std::unique_ptr<VmStatement>* tail = &first->next;
    while (*tail)
        tail = &(*tail)->next;
    tail->reset(rest);
    return first;
}

} // namespace
}

%token AND_TOK "_AND_TOK"
%token ANGLE_TOK AUDIO_TOK BUTTON_TOK CALL_TOK CELL_TOK CHAPTER_TOK ELSE_TOK ENTRY_TOK EXIT_TOK
%token FPC_TOK IF_TOK JUMP_TOK MENU_TOK PROGRAM_TOK PTT_TOK RESUME_TOK ROOT_TOK SUBTITLE_TOK TITLE_TOK
%token TITLESET_TOK VMGM_TOK EQ_TOK NE_TOK GE_TOK GT_TOK LE_TOK LT_TOK NOT_TOK
%token OR_TOK "_OR_TOK"
%token XOR_TOK LAND_TOK
%token BAND_TOK SET_TOK ADD_TOK SUB_TOK MUL_TOK DIV_TOK MOD_TOK ADDSET_TOK SUBSET_TOK MULSET_TOK DIVSET_TOK
%token MODSET_TOK ANDSET_TOK XORSET_TOK SEMICOLON_TOK OPENBRACE_TOK CLOSEBRACE_TOK OPENPAREN_TOK
%token CLOSEPAREN_TOK NUM_TOK G_TOK S_TOK ID_TOK ERROR_TOK LOR_TOK BOR_TOK ORSET_TOK

%type <number> NUM_TOK G_TOK S_TOK jtsl jtml jcl resumel reg regornum
%type <node> finalparse statements statement jumpstatement callstatement setstatement ifstatement
%type <node> ifelsestatement expression boolexpr
%destructor { delete $$; } <node>

%left LOR_TOK OR_TOK BOR_TOK XOR_TOK
%left LAND_TOK AND_TOK BAND_TOK
%nonassoc EQ_TOK NE_TOK GE_TOK GT_TOK LE_TOK LT_TOK
%left ADD_TOK SUB_TOK
%left MUL_TOK DIV_TOK MOD_TOK
%right NOT_TOK

%%

finalparse: statements { parse->result.reset($1); $$ = nullptr; }
;

statements: statement { $$ = $1; }
| statement statements { $$ = Append($1, $2); }
;

statement: jumpstatement { $$ = $1; }
| callstatement { $$ = $1; }
| EXIT_TOK SEMICOLON_TOK { $$ = Node(3); }
| RESUME_TOK SEMICOLON_TOK { $$ = Node(4); }
| setstatement { $$ = $1; }
| OPENBRACE_TOK statements CLOSEBRACE_TOK { $$ = $2; }
| ifelsestatement { $$ = $1; }
;

jtsl: TITLESET_TOK NUM_TOK { $$ = $2 + 1; }
| VMGM_TOK { $$ = 1; }
| %empty { $$ = 0; }
;

jtml: MENU_TOK NUM_TOK { $$ = $2; }
| MENU_TOK { $$ = 120; }
| MENU_TOK ENTRY_TOK TITLE_TOK { $$ = 122; }
| MENU_TOK ENTRY_TOK ROOT_TOK { $$ = 123; }
| MENU_TOK ENTRY_TOK SUBTITLE_TOK { $$ = 124; }
| MENU_TOK ENTRY_TOK AUDIO_TOK { $$ = 125; }
| MENU_TOK ENTRY_TOK ANGLE_TOK { $$ = 126; }
| MENU_TOK ENTRY_TOK PTT_TOK { $$ = 127; }
| FPC_TOK { $$ = 121; }
| TITLE_TOK NUM_TOK { $$ = $2 | 128; }
| %empty { $$ = 0; }
;

jcl: CHAPTER_TOK NUM_TOK { $$ = $2; }
| %empty { $$ = 0; }
;

jumpstatement: JUMP_TOK jtsl jtml jcl SEMICOLON_TOK { $$ = Link(1, $2, $3, $4, 0); }
| JUMP_TOK CELL_TOK NUM_TOK SEMICOLON_TOK { $$ = Link(1, 0, 0, $3 + 0x20000, 0); }
| JUMP_TOK PROGRAM_TOK NUM_TOK SEMICOLON_TOK { $$ = Link(1, 0, 0, $3 + 0x10000, 0); }
;

resumel: RESUME_TOK NUM_TOK { $$ = $2; }
| %empty { $$ = 0; }
;

callstatement: CALL_TOK jtsl jtml jcl resumel SEMICOLON_TOK { $$ = Link(2, $2, $3, $4, $5); }
;

reg: G_TOK { $$ = $1; }
| S_TOK { $$ = $1 + 128; }
| AUDIO_TOK { $$ = 129; }
| SUBTITLE_TOK { $$ = 130; }
| ANGLE_TOK { $$ = 131; }
| BUTTON_TOK { $$ = 136; }
;

regornum: reg { $$ = $1 - 256; }
| NUM_TOK { $$ = $1; }
;

expression: OPENPAREN_TOK expression CLOSEPAREN_TOK { $$ = $2; }
| regornum { $$ = Value($1); }
| expression ADD_TOK expression { $$ = Combine(7, $1, $3); }
| expression SUB_TOK expression { $$ = Combine(8, $1, $3); }
| expression MUL_TOK expression { $$ = Combine(9, $1, $3); }
| expression DIV_TOK expression { $$ = Combine(10, $1, $3); }
| expression MOD_TOK expression { $$ = Combine(11, $1, $3); }
| expression BAND_TOK expression { $$ = Combine(12, $1, $3); }
| expression BOR_TOK expression { $$ = Combine(13, $1, $3); }
| expression AND_TOK expression { $$ = Combine(12, $1, $3); }
| expression OR_TOK expression { $$ = Combine(13, $1, $3); }
| expression XOR_TOK expression { $$ = Combine(14, $1, $3); }
;

boolexpr: OPENPAREN_TOK boolexpr CLOSEPAREN_TOK { $$ = $2; }
| expression EQ_TOK expression { $$ = Combine(16, $1, $3); }
| expression NE_TOK expression { $$ = Combine(17, $1, $3); }
| expression GE_TOK expression { $$ = Combine(18, $1, $3); }
| expression GT_TOK expression { $$ = Combine(19, $1, $3); }
| expression LE_TOK expression { $$ = Combine(20, $1, $3); }
| expression LT_TOK expression { $$ = Combine(21, $1, $3); }
| boolexpr LOR_TOK boolexpr { $$ = Combine(23, $1, $3); }
| boolexpr LAND_TOK boolexpr { $$ = Combine(22, $1, $3); }
| boolexpr OR_TOK boolexpr { $$ = Combine(23, $1, $3); }
| boolexpr AND_TOK boolexpr { $$ = Combine(22, $1, $3); }
| NOT_TOK boolexpr { $$ = Node(24); $$->child.reset($2); }
;

setstatement: reg SET_TOK expression SEMICOLON_TOK { $$ = SetWith(15, $1, $3); }
| reg ADDSET_TOK expression SEMICOLON_TOK { $$ = SetWith(7, $1, $3); }
| reg SUBSET_TOK expression SEMICOLON_TOK { $$ = SetWith(8, $1, $3); }
| reg MULSET_TOK expression SEMICOLON_TOK { $$ = SetWith(9, $1, $3); }
| reg DIVSET_TOK expression SEMICOLON_TOK { $$ = SetWith(10, $1, $3); }
| reg MODSET_TOK expression SEMICOLON_TOK { $$ = SetWith(11, $1, $3); }
| reg ANDSET_TOK expression SEMICOLON_TOK { $$ = SetWith(12, $1, $3); }
| reg ORSET_TOK expression SEMICOLON_TOK { $$ = SetWith(13, $1, $3); }
| reg XORSET_TOK expression SEMICOLON_TOK { $$ = SetWith(14, $1, $3); }
;

ifstatement: IF_TOK OPENPAREN_TOK boolexpr CLOSEPAREN_TOK statement
    {
        $$ = Node(6);
        VmStatement* then = Node(6);
        then->child.reset($5);
        $3->next.reset(then);
        $$->child.reset($3);
    }
;

ifelsestatement: ifstatement { $$ = $1; }
| ifstatement ELSE_TOK statement { $$ = $1; $$->child->next->next.reset($3); }
;

%%

namespace dvd
{

namespace
{

const char* SymbolName(yysymbol_kind_t symbol)
{
    if (symbol == YYSYMBOL_YYEOF)
        return "$end";
    if (symbol == YYSYMBOL_YYUNDEF)
        return "$undefined";
    // Tokens named with a leading underscore carry their name as a quoted alias.
    std::string_view name = yysymbol_name(symbol);
    static thread_local std::string unquoted;
    if (name.size() >= 2 && name.front() == '"') {
        unquoted = std::string(name.substr(1, name.size() - 2));
        return unquoted.c_str();
    }
    return name.data();
}

} // namespace

} // namespace dvd

static int yyreport_syntax_error(const yypcontext_t* context, dvd::CommandParse* parse)
{
    std::string message = "syntax error";
    const yysymbol_kind_t unexpected = yypcontext_token(context);
    if (unexpected != YYSYMBOL_YYEMPTY) {
        message += ", unexpected ";
        message += dvd::SymbolName(unexpected);
        yysymbol_kind_t expected[4];
        const int count = yypcontext_expected_tokens(context, expected, 4);
        for (int i = 0; i < count; ++i) {
            message += i == 0 ? ", expecting " : " or ";
            message += dvd::SymbolName(expected[i]);
        }
    }
    parse->SyntaxError(message.c_str());
    return 0;
}

namespace dvd
{

int RunCommandParser(CommandParse& parse)
{
    return orvvmparse(&parse);
}

} // namespace dvd
