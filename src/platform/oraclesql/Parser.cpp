/*
 * Turns the text of one Oracle SQL statement into a syntax tree by recursive descent, and reports
 * what it cannot accept with a TranslationError. The whole text is cut into tokens first, and the
 * grammar methods then share one forward-moving index into that list. Control runs from the
 * statement kind to its clauses, then down a ladder of expression methods, one per precedence
 * level, and back through the helpers that close each node with its source span and height. Depth
 * is limited both while parsing and on the finished tree, because later passes recurse over the
 * result. A construct outside the supported subset stops the parse with an error instead of being
 * skipped.
 */
#include "platform/oraclesql/Parser.h"

#include "platform/oraclesql/StackRoom.h"
#include "platform/oraclesql/Translator.h"

#include <algorithm>
#include <set>
#include <utility>

namespace r20::oraclesql {

using namespace ast;

// Unquoted names ignore case in Oracle and are stored in upper case, so emp gives EMP, while a
// quoted "Emp" keeps its exact spelling.
std::string Ident::upper() const { return quoted ? text : upperAscii(text); }
// The lower-case counterpart, matching how PostgreSQL folds unquoted names: EMP gives emp, and a
// quoted name is again left alone.
std::string Ident::folded() const { return quoted ? text : lowerAscii(text); }

namespace {

// Words that end an expression or a name list: never taken as an alias.
bool isReservedWord(const Token& t) {
    // Built once, on the first call, and shared by later calls. Adding a word here stops it from
    // being an unquoted alias, table or column name; removing one lets a preceding item swallow it
    // as an alias, as would happen to JOIN in "FROM a JOIN b".
    static const std::set<std::string> words = {
        "ALL",      "AND",     "AS",     "ASC",    "BETWEEN",   "BY",      "CASE",      "CONNECT", "CROSS",    "DESC",
        "DISTINCT", "ELSE",    "END",    "ESCAPE", "EXCEPT",    "EXISTS",  "FETCH",     "FOR",     "FROM",     "FULL",
        "GROUP",    "HAVING",  "IN",     "INNER",  "INTERSECT", "INTO",    "IS",        "JOIN",    "LEFT",     "LIKE",
        "MINUS",    "NATURAL", "NOT",    "NULL",   "NULLS",     "OFFSET",  "ON",        "OR",      "ORDER",    "OUTER",
        "PRIOR",    "RIGHT",   "SELECT", "SET",    "START",     "THEN",    "UNION",     "UNIQUE",  "USING",    "VALUES",
        "WHEN",     "WHERE",   "WITH",   "MODEL",  "PIVOT",     "UNPIVOT", "PARTITION", "SAMPLE",  "RETURNING"};
    // The kind test comes first so that a quoted "ORDER", which has its own token kind, stays
    // usable as a name.
    return t.kind == Tok::Ident && words.count(upperAscii(t.text)) > 0;
}

// Every pass recurses over the tree: deeper statements are refused before any
// stack runs out (a host thread may have 512 KB; StackRoom.h checks the stack
// itself too, where a build's frames are larger). Oracle's own statements stay
// far below: the report's deepest expression has 12 levels.
constexpr int kMaxNesting = 100;  // parentheses, NOT, signs and subqueries, one inside the other
// Separate from kMaxNesting because a chain such as a OR b OR c is parsed by a loop, without
// deeper parser recursion, yet each link makes the tree one level higher.
constexpr int kMaxHeight = 250;   // levels of one expression tree (long AND/OR/|| chains too)

// How deep the passes will recurse over the tree: expression levels and queries
// one inside the other, counted from the statement. Walked without recursion.
int treeDepth(const Statement& st) {
    // One pending node of the walk: exactly one of e and q is set, and depth is that node's own
    // level.
    struct Item {
        const Expr* e;
        const Query* q;
        int depth;
    };
    // The pending nodes live in this vector on the heap, so a very deep tree cannot exhaust the
    // thread's stack while it is being measured.
    std::vector<Item> todo;
    // Both push helpers drop null pointers, so optional parts such as WHERE, HAVING or a join's ON
    // can be passed without a test at the call.
    auto pushExpr = [&](const Expr* e, int d) {
        if (e) todo.push_back({e, nullptr, d});
    };
    auto pushQuery = [&](const Query* q, int d) {
        if (q) todo.push_back({nullptr, q, d});
    };
    // The roots start at level 1. In SELECT a FROM t WHERE x = 1 the query is level 1, the
    // comparison level 2, and x and 1 level 3, so the result is 3.
    pushQuery(st.query.get(), 1);
    pushExpr(st.where.get(), 1);
    for (const auto& v : st.values) pushExpr(v.get(), 1);
    for (const auto& c : st.calls) pushExpr(c.get(), 1);
    int deepest = 0;
    while (!todo.empty()) {
        Item it = todo.back();
        todo.pop_back();
        deepest = std::max(deepest, it.depth);
        const int d = it.depth + 1;
        if (it.e) {
            for (const auto& a : it.e->args) pushExpr(a.get(), d);
            // A subquery hangs from sub and not from args, so it needs its own push; without it
            // the levels inside EXISTS or IN (SELECT ...) would go uncounted.
            pushQuery(it.e->sub.get(), d);
            continue;
        }
        // Reached for queries alone, since expressions continue the loop above. A new
        // expression-holding field in the query types must be pushed here too, or its depth
        // escapes the limit.
        for (const SelectCore& c : it.q->cores) {
            for (const SelectItem& si : c.items) pushExpr(si.expr.get(), d);
            for (const FromItem& f : c.from) {
                pushQuery(f.sub.get(), d);
                pushExpr(f.on.get(), d);
            }
            pushExpr(c.where.get(), d);
            for (const auto& g : c.groupBy) pushExpr(g.get(), d);
            pushExpr(c.having.get(), d);
        }
        for (const OrderItem& o : it.q->orderBy) pushExpr(o.expr.get(), d);
    }
    return deepest;
}

// Holds the token list and the position for one parse. Methods consume tokens from left to right;
// they look ahead with peek() where a choice needs it and do not step back.
class Parser {
public:
    // src_ is a view, so the caller's text must stay alive as long as the parser: fail() quotes
    // from it. Tokenizing happens here, so text that cannot be tokenized fails before any grammar
    // method runs.
    explicit Parser(std::string_view sql) : src_(sql), toks_(tokenize(sql)) {}

    // Chooses the statement kind by its first word. Keywords taken with accept() are already
    // consumed when insert(), update(), del() or block() start, while query() still expects to see
    // its SELECT or parenthesis.
    Statement statement() {
        Statement st;
        if (peek().isWord("SELECT") || peek().isOp("(")) {
            st.kind = Statement::Kind::Query;
            st.query = query();
        } else if (peek().isWord("WITH")) {
            fail("cláusula WITH não suportada");
        } else if (accept("INSERT")) {
            insert(st);
        } else if (accept("UPDATE")) {
            update(st);
        } else if (accept("DELETE")) {
            del(st);
        } else if (accept("BEGIN")) {
            block(st);
            // Returns at once because block() checks its own ending: the semicolon after END, an
            // optional slash and the end of the text.
            return st;
        } else if (peek().isWord("DECLARE")) {
            fail("bloco PL/SQL com DECLARE não suportado");
        } else {
            fail("comando não suportado");
        }
        acceptOp(";");
        // Catches leftovers that no clause claimed, such as a second statement or the "= c" in
        // "WHERE a = b = c".
        if (peek().kind != Tok::End) fail("texto inesperado após o fim do comando");
        // checkHeight() looks at args alone, so a node holding a subquery counts as height 1
        // however deep that query is. This last walk adds up expression and query levels across
        // those borders.
        if (treeDepth(st) > kMaxHeight)
            throw TranslationError("SQL: comando aninhado demais (mais de " + std::to_string(kMaxHeight) + " níveis)");
        return st;
    }

private:
    std::string_view src_;
    std::vector<Token> toks_;
    // Index of the next unread token. The token just consumed is therefore at p_ - 1, which is
    // where the source spans get their end.
    std::size_t p_ = 0;
    // Number of Nest guards alive now, that is, how many counted constructs enclose the current
    // token.
    int depth_ = 0;

    // Scope guard for each recursive entry point: query(), expr(), NOT and a sign. The constructor
    // counts one level in and the destructor one level out, also when an exception unwinds. A new
    // method that can call itself without passing through one of those needs its own guard.
    struct Nest {
        Parser& p;
        explicit Nest(Parser& parser) : p(parser) {
            // Level 100 still passes and level 101 fails. When this throws, the destructor does
            // not run and depth_ stays one too high, which does no harm because nothing in the
            // parser catches the error and goes on.
            if (++p.depth_ > kMaxNesting)
                p.fail("aninhamento profundo demais (mais de " + std::to_string(kMaxNesting) + " níveis)");
            // The count alone does not tell how large the frames are or how much stack the caller
            // already used, so the room really left is tested as well.
            if (stackRoom() < kStackReserve) p.fail("aninhamento profundo demais para a pilha desta thread");
        }
        ~Nest() { --p.depth_; }
        // A copy would run the destructor twice for a single increment and make depth_ too small.
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;
    };

    // Sets a node's height to one more than its highest child, so a leaf gets 1. The children must
    // be finished first, since their stored heights are read here instead of being recomputed.
    // With plain columns, a AND b AND c has height 3, and a chain of 251 columns is the first one
    // refused.
    void checkHeight(Expr& e) {
        int h = 0;
        for (const auto& a : e.args)
            if (a) h = std::max(h, a->height);
        e.height = h + 1;
        if (e.height > kMaxHeight) fail("expressão longa demais (mais de " + std::to_string(kMaxHeight) + " níveis)");
    }

    // Lookahead past the end returns the last token, so callers can ask for peek(1) or peek(2)
    // without checking how many tokens remain. The token list must not be empty.
    const Token& peek(std::size_t k = 0) const { return toks_[std::min(p_ + k, toks_.size() - 1)]; }
    // Returns the current token and moves on, but stays on the last one, so p_ remains a valid
    // index.
    const Token& next() { return toks_[p_ < toks_.size() - 1 ? p_++ : p_]; }
    // Consumes the word on a match and otherwise leaves the position untouched, which lets callers
    // chain alternatives. Where the result is ignored, as with ALL, ASC or OUTER, the word is
    // optional and changes nothing in the tree.
    bool accept(std::string_view word) {
        if (peek().isWord(word)) {
            ++p_;
            return true;
        }
        return false;
    }
    bool acceptOp(std::string_view op) {
        if (peek().isOp(op)) {
            ++p_;
            return true;
        }
        return false;
    }
    // For words the grammar requires at this point: either the word is consumed or the parse ends
    // with an error.
    void expect(std::string_view word) {
        if (!accept(word)) fail("esperado " + std::string(word));
    }
    void expectOp(std::string_view op) {
        if (!acceptOp(op)) fail("esperado '" + std::string(op) + "'");
    }
    // The message quotes the current token, so unsupported words are tested with peek() and not
    // accept(): the error then points at the word itself and not at the one after it.
    [[noreturn]] void fail(const std::string& what) const {
        const Token& t = peek();
        // The excerpt is cut from the source text, which keeps the user's spelling and quotes, and
        // is limited to 40 bytes so that a long literal does not fill the message.
        std::string near = t.kind == Tok::End
                               ? "fim do texto"
                               : "'" + std::string(src_.substr(t.pos, std::min<std::size_t>(t.end - t.pos, 40))) + "'";
        // Token positions count from 0 and the message counts from 1, so an error at the very
        // first character says position 1.
        throw TranslationError("SQL: " + what + " perto de " + near + " (posição " + std::to_string(t.pos + 1) + ")");
    }

    // Consumes one name, or fails with the description in what. The quoted flag travels with the
    // text because upper() and folded() depend on it later.
    Ident ident(const char* what) {
        const Token& t = peek();
        if (t.kind == Tok::QuotedIdent || (t.kind == Tok::Ident && !isReservedWord(t))) {
            ++p_;
            return Ident{t.text, t.kind == Tok::QuotedIdent};
        }
        fail(std::string("esperado ") + what);
    }

    // Accepts the same tokens as ident() without consuming them. Keep the two tests equal, or an
    // optional alias that passes here would fail there.
    bool atIdent() const {
        const Token& t = peek();
        return t.kind == Tok::QuotedIdent || (t.kind == Tok::Ident && !isReservedWord(t));
    }

    Name dottedName(const char* what) {
        Name n;
        n.push_back(ident(what));
        // The dot is consumed only when a word follows, so a dot before anything else stays
        // unread. A reserved word after the dot passes this test and is then refused by ident(),
        // so t.order fails while t."order" works.
        while (peek().isOp(".") && (peek(1).kind == Tok::Ident || peek(1).kind == Tok::QuotedIdent)) {
            ++p_;
            n.push_back(ident(what));
        }
        return n;
    }

    // Reads an alias if there is one and reports whether it did. After AS a name is required;
    // without it, a reserved word means no alias, so WHERE or JOIN is left for the caller.
    bool optionalAlias(Ident& alias, bool allowAs) {
        if (allowAs && accept("AS")) {
            alias = ident("apelido");
            return true;
        }
        if (atIdent()) {
            alias = ident("apelido");
            return true;
        }
        return false;
    }

    // ---- queries ----

    std::unique_ptr<Query> query() {
        // Counted here because subqueries re-enter through this method, whether they come from
        // FROM, EXISTS, IN or parentheses.
        Nest nest(*this);
        auto q = std::make_unique<Query>();
        q->cores.push_back(queryTerm());
        for (;;) {
            std::string op;
            // ALL is looked for only after UNION. EXCEPT is stored as MINUS, so later code has one
            // name for that operation.
            if (accept("UNION")) op = accept("ALL") ? "UNION ALL" : "UNION";
            else if (accept("MINUS") || accept("EXCEPT")) op = "MINUS";
            else if (accept("INTERSECT")) op = "INTERSECT";
            else break;
            // ops[i] stands between cores[i] and cores[i + 1], so ops is one shorter than cores.
            // "A MINUS B UNION ALL C" gives three cores and the ops MINUS, UNION ALL; the list is
            // flat and keeps the written order.
            q->ops.push_back(op);
            q->cores.push_back(queryTerm());
        }
        // Read after the last term, so the ordering belongs to the whole compound query and not to
        // its final SELECT.
        if (accept("ORDER")) {
            expect("BY");
            q->orderBy = orderList();
        }
        // These words would be refused later anyway as unexpected text; testing them here gives an
        // error that names the unsupported clause.
        if (peek().isWord("FOR")) fail("FOR UPDATE não suportado");
        if (peek().isWord("FETCH") || peek().isWord("OFFSET")) fail("FETCH/OFFSET não suportado");
        return q;
    }

    // One operand of a set operation: a plain SELECT or a query in parentheses. Repeated
    // parentheses work because the inner part goes through query() again, which also counts them
    // as nesting.
    SelectCore queryTerm() {
        if (acceptOp("(")) {
            auto inner = query();
            expectOp(")");
            // A SelectCore has no place for set operators or an ORDER BY, so an inner query with
            // either is refused; dropping them silently would change the result.
            if (inner->cores.size() != 1 || !inner->orderBy.empty())
                fail("consulta composta entre parênteses dentro de UNION não suportada");
            // The Query wrapper carries nothing more at this point, so its single core is moved
            // out and the wrapper discarded.
            return std::move(inner->cores.front());
        }
        return core();
    }

    // Parses one SELECT block with its clauses in a fixed order: select list, FROM, WHERE, GROUP
    // BY, HAVING. FROM is required, and HAVING is accepted without a GROUP BY.
    SelectCore core() {
        expect("SELECT");
        SelectCore c;
        // DISTINCT and its Oracle synonym UNIQUE set the same flag; ALL is the default and is
        // merely skipped.
        if (accept("DISTINCT") || accept("UNIQUE")) c.distinct = true;
        else accept("ALL");
        do c.items.push_back(selectItem());
        while (acceptOp(","));
        // INTO is a reserved word, so the last select item has not taken it as an alias and it can
        // still be recognised here.
        if (peek().isWord("INTO")) fail("SELECT INTO não suportado");
        expect("FROM");
        fromList(c.from);
        if (accept("WHERE")) c.where = expr();
        // START and CONNECT are reserved for the same reason: after "FROM emp" they must not
        // become the alias of emp.
        if (peek().isWord("START") || peek().isWord("CONNECT")) fail("consulta hierárquica (CONNECT BY) não suportada");
        if (accept("GROUP")) {
            expect("BY");
            do c.groupBy.push_back(expr());
            while (acceptOp(","));
        }
        if (accept("HAVING")) c.having = expr();
        return c;
    }

    // Reads one entry of the select list: a star, a qualified star or an expression with an
    // optional alias. The span in srcBegin and srcEnd covers the expression's source text.
    SelectItem selectItem() {
        SelectItem it;
        it.srcBegin = peek().pos;
        if (acceptOp("*")) {
            it.star = true;
            it.srcEnd = toks_[p_ - 1].end;
            return it;
        }
        // t.* / schema.t.*
        std::size_t k = 0;
        // Looks ahead over pairs of name and dot without consuming them, since only a star at the
        // end tells t.* from a column. If no star is found, nothing has moved and expr() reads the
        // same tokens again.
        while ((peek(k).kind == Tok::Ident || peek(k).kind == Tok::QuotedIdent) && peek(k + 1).isOp(".")) {
            if (peek(k + 2).isOp("*")) {
                it.star = true;
                // Names sit at even offsets with dots between them, hence the step of 2. For s.t.*
                // the star is found with k = 2, the qualifier becomes s, t, and five tokens are
                // consumed.
                for (std::size_t m = 0; m <= k; m += 2)
                    it.starQualifier.push_back(Ident{peek(m).text, peek(m).kind == Tok::QuotedIdent});
                p_ += k + 3;
                it.srcEnd = toks_[p_ - 1].end;
                return it;
            }
            k += 2;
        }
        it.expr = expr();
        // Taken before the alias is read, so for "a + 1 total" the span covers "a + 1" alone.
        it.srcEnd = toks_[p_ - 1].end;
        it.hasAlias = optionalAlias(it.alias, true);
        return it;
    }

    // Builds one flat list in written order, mixing commas and joins. Each joined item carries its
    // own join word and condition, which apply to what stands before it in the list.
    void fromList(std::vector<FromItem>& from) {
        from.push_back(fromItem());
        for (;;) {
            if (acceptOp(",")) {
                from.push_back(fromItem());
                continue;
            }
            std::string join;
            if (accept("JOIN")) join = "INNER";
            else if (accept("INNER")) {
                expect("JOIN");
                join = "INNER";
            } else if (accept("LEFT") || accept("RIGHT") || accept("FULL")) {
                // The word was just consumed, so it is fetched back from the previous token and
                // put in upper case: "left outer join" is stored as LEFT.
                join = upperAscii(toks_[p_ - 1].text);
                accept("OUTER");
                expect("JOIN");
            } else if (accept("CROSS")) {
                expect("JOIN");
                join = "CROSS";
            } else if (peek().isWord("NATURAL")) {
                fail("NATURAL JOIN não suportado");
            } else {
                break;
            }
            FromItem item = fromItem();
            item.join = join;
            // CROSS has no condition; INNER, LEFT, RIGHT and FULL must be followed by ON.
            if (join != "CROSS") {
                if (peek().isWord("USING")) fail("JOIN ... USING não suportado");
                expect("ON");
                item.on = expr();
            }
            from.push_back(std::move(item));
        }
    }

    // Reads a table name or a subquery in parentheses, then its alias. Either f.sub or f.table is
    // filled, which is how the two cases can be told apart.
    FromItem fromItem() {
        FromItem f;
        if (acceptOp("(")) {
            f.sub = query();
            expectOp(")");
        } else {
            f.table = dottedName("tabela");
            // One or two parts are accepted, as in emp or hr.emp.
            if (f.table.size() > 2) fail("nome de tabela com mais de duas partes");
            if (peek().isOp("@")) fail("database link não suportado");
        }
        if (peek().isWord("SAMPLE") || peek().isWord("PARTITION")) fail("cláusula de tabela não suportada");
        // Oracle allows no AS before a table alias. With false passed here the word stays unread,
        // and the statement fails on it as unexpected text.
        f.hasAlias = optionalAlias(f.alias, false);
        return f;
    }

    // Called after ORDER BY has been consumed; at least one key is required.
    std::vector<OrderItem> orderList() {
        std::vector<OrderItem> items;
        do {
            OrderItem o;
            o.expr = expr();
            if (accept("DESC")) o.desc = true;
            else accept("ASC");
            // nulls becomes 1 for FIRST and 2 for LAST, and keeps its initial value when the
            // clause is absent, so that case stays distinguishable.
            if (accept("NULLS")) {
                if (accept("FIRST")) o.nulls = 1;
                else if (accept("LAST")) o.nulls = 2;
                else fail("esperado FIRST ou LAST");
            }
            items.push_back(std::move(o));
        } while (acceptOp(","));
        return items;
    }

    // ---- statements ----

    void tableTarget(Statement& st) {
        // Shared by UPDATE and DELETE: a table name of one or two parts and an optional alias.
        st.table = dottedName("tabela");
        if (st.table.size() > 2) fail("nome de tabela com mais de duas partes");
        // In "UPDATE emp SET ..." the word SET must stay unread for update(), and not become the
        // alias of emp.
        if (atIdent() && !peek().isWord("SET")) {
            st.alias = ident("apelido");
            st.hasAlias = true;
        }
    }

    // Fills the table, the optional column list and then either values or query. An empty columns
    // means that no list was written.
    void insert(Statement& st) {
        st.kind = Statement::Kind::Insert;
        expect("INTO");
        st.table = dottedName("tabela");
        if (st.table.size() > 2) fail("nome de tabela com mais de duas partes");
        if (atIdent()) {
            st.alias = ident("apelido");
            st.hasAlias = true;
        }
        if (acceptOp("(")) {
            do st.columns.push_back(ident("coluna"));
            while (acceptOp(","));
            expectOp(")");
        }
        if (accept("VALUES")) {
            expectOp("(");
            do st.values.push_back(expr());
            while (acceptOp(","));
            expectOp(")");
        } else if (peek().isWord("SELECT") || peek().isOp("(")) {
            // A parenthesis at this point comes after the column list, as in INSERT INTO t (a)
            // (SELECT ...), so it can only open the source query.
            st.query = query();
        } else {
            fail("esperado VALUES ou SELECT");
        }
        if (peek().isWord("RETURNING")) fail("RETURNING não suportado");
    }

    // Columns and values grow together: columns[i] receives values[i], and that pairing is the
    // only link between them.
    void update(Statement& st) {
        st.kind = Statement::Kind::Update;
        tableTarget(st);
        expect("SET");
        do {
            if (peek().isOp("(")) fail("UPDATE com lista de colunas entre parênteses não suportado");
            Name target = dottedName("coluna");
            // Only the last part is kept, so "e.sal = 1" stores sal; the target is the updated
            // table's column whatever qualifier was written.
            st.columns.push_back(target.back());
            expectOp("=");
            st.values.push_back(expr());
        } while (acceptOp(","));
        if (accept("WHERE")) st.where = expr();
    }

    void del(Statement& st) {
        st.kind = Statement::Kind::Delete;
        // FROM is optional in Oracle, so "DELETE emp" parses like "DELETE FROM emp".
        accept("FROM");
        tableTarget(st);
        if (accept("WHERE")) st.where = expr();
    }

    // Parses the body of an anonymous block, with BEGIN already consumed, as a list of procedure
    // calls kept in order in st.calls. Assignments, control flow and nested blocks are refused.
    void block(Statement& st) {
        st.kind = Statement::Kind::Call;
        while (!peek().isWord("END")) {
            // Without this test a block lacking END would be reported as an unsupported statement
            // instead of an unfinished block.
            if (peek().kind == Tok::End) fail("bloco PL/SQL sem END");
            // NULL; does nothing in PL/SQL, so it is dropped and leaves no entry in st.calls.
            if (accept("NULL")) {
                expectOp(";");
                continue;
            }
            if (!atIdent()) fail("no bloco PL/SQL só são suportadas chamadas de procedimento");
            std::size_t begin = peek().pos;
            auto call = std::make_unique<Expr>(EK::Call);
            call->name = dottedName("procedimento");
            if (peek().isOp(":=")) fail("atribuição em bloco PL/SQL não suportada");
            // Parentheses are optional for a procedure without arguments: "p;" and "p();" both
            // give a call with empty args.
            if (acceptOp("(")) {
                if (!acceptOp(")")) {
                    do {
                        if (peek(1).isOp("=>")) fail("parâmetro nomeado (=>) não suportado");
                        call->args.push_back(expr());
                    } while (acceptOp(","));
                    expectOp(")");
                }
            }
            call->srcBegin = begin;
            // Taken before the semicolon is consumed, so the span runs from the procedure name to
            // its last argument or closing parenthesis.
            call->srcEnd = toks_[p_ - 1].end;
            expectOp(";");
            st.calls.push_back(std::move(call));
        }
        expect("END");
        // PL/SQL allows a name after END; it is read and discarded.
        if (atIdent()) ident("rótulo");
        expectOp(";");
        // A slash after the block is the command-line tools' signal to run it, not part of the
        // statement.
        if (peek().isOp("/")) ++p_;
        if (peek().kind != Tok::End) fail("texto inesperado após END;");
        // Also reached by a block holding nothing but NULL; statements, since those add no call.
        if (st.calls.empty()) fail("bloco PL/SQL vazio");
    }

    // ---- expressions ----

    ExprPtr make(EK k, std::size_t begin) {
        auto e = std::make_unique<Expr>(k);
        e->srcBegin = begin;
        return e;
    }
    // Closes a node: its span ends at the last consumed token and its height comes from its
    // children. Call it after all arguments are attached and before any further token is read, or
    // both values will be wrong.
    ExprPtr finish(ExprPtr e) {
        e->srcEnd = toks_[p_ > 0 ? p_ - 1 : 0].end;
        checkHeight(*e);
        return e;
    }
    ExprPtr binary(std::string op, ExprPtr l, ExprPtr r) {
        // The left operand's start must be read before l is moved into args below, because the
        // moved-from pointer is null.
        auto e = make(EK::Binary, l->srcBegin);
        e->text = std::move(op);
        e->args.push_back(std::move(l));
        e->args.push_back(std::move(r));
        return finish(std::move(e));
    }

public:
    ExprPtr expr() {
        // Function arguments, list elements, CASE parts and plain parentheses come back through
        // here, so each of them counts as one nesting level.
        Nest nest(*this);
        return orExpr();
    }

private:
    // Lowest rung of the precedence ladder: OR, then AND, NOT, comparisons, the additive
    // operators, the multiplicative ones and signs. Each method reads its operands with the next
    // tighter one. The loop groups to the left, so a OR b OR c becomes (a OR b) OR c.
    ExprPtr orExpr() {
        ExprPtr l = andExpr();
        while (accept("OR")) l = binary("OR", std::move(l), andExpr());
        return l;
    }
    // Binds tighter than OR because orExpr() asks it for complete operands: a OR b AND c becomes a
    // OR (b AND c).
    ExprPtr andExpr() {
        ExprPtr l = notExpr();
        while (accept("AND")) l = binary("AND", std::move(l), notExpr());
        return l;
    }
    // NOT takes a whole condition as its operand, so NOT a = b means NOT (a = b), while NOT a AND
    // b means (NOT a) AND b.
    ExprPtr notExpr() {
        std::size_t begin = peek().pos;
        if (accept("NOT")) {
            // NOT NOT NOT x recurses here directly without passing through expr(), so the level
            // must be counted on the spot.
            Nest nest(*this);
            auto e = make(EK::Unary, begin);
            e->text = "NOT";
            e->args.push_back(notExpr());
            return finish(std::move(e));
        }
        return condition();
    }

    // Reads one comparison or predicate, or a bare value when no operator follows. The value case
    // is needed because select items and function arguments also come through expr().
    ExprPtr condition() {
        std::size_t begin = peek().pos;
        if (accept("EXISTS")) {
            auto e = make(EK::Exists, begin);
            expectOp("(");
            e->sub = query();
            expectOp(")");
            return finish(std::move(e));
        }
        ExprPtr l = additive();
        static const char* const cmp[] = {"=", "<>", "!=", "^=", "<", "<=", ">", ">="};
        for (const char* op : cmp) {
            if (peek().isOp(op)) {
                ++p_;
                if (peek().isWord("ANY") || peek().isWord("SOME") || peek().isWord("ALL"))
                    fail("comparação com ANY/SOME/ALL não suportada");
                std::string o = op;
                // The three spellings of "not equal" become one, so later code has to recognise
                // only <>.
                if (o == "!=" || o == "^=") o = "<>";
                // Returns after a single comparison, so comparisons do not chain. The right side
                // is read with additive(), which leaves a following AND or OR to the callers.
                return binary(o, std::move(l), additive());
            }
        }
        if (accept("IS")) {
            auto e = make(EK::IsNull, l->srcBegin);
            // accept() reports whether NOT was there, so IS NOT NULL gives the same node as IS
            // NULL with negated set.
            e->negated = accept("NOT");
            expect("NULL");
            e->args.push_back(std::move(l));
            return finish(std::move(e));
        }
        bool neg = false;
        // NOT is consumed only when the word after it shows that it belongs to this predicate;
        // peek(1) decides that without moving.
        if (peek().isWord("NOT") && (peek(1).isWord("BETWEEN") || peek(1).isWord("IN") || peek(1).isWord("LIKE"))) {
            ++p_;
            neg = true;
        }
        if (accept("BETWEEN")) {
            auto e = make(EK::Between, l->srcBegin);
            e->negated = neg;
            e->args.push_back(std::move(l));
            // The bounds use additive() and not expr(), which would take the separating AND as a
            // logical operator. Thus "x BETWEEN 1 AND 2 AND y" gives args x, 1, 2, and the second
            // AND is left for andExpr().
            e->args.push_back(additive());
            expect("AND");
            e->args.push_back(additive());
            return finish(std::move(e));
        }
        if (accept("IN")) {
            // args[0] is the tested value. A list follows it from args[1] on, so x IN (1, 2) has
            // three args; a subquery goes into sub and leaves args with one entry.
            auto e = make(EK::In, l->srcBegin);
            e->negated = neg;
            e->args.push_back(std::move(l));
            expectOp("(");
            if (peek().isWord("SELECT") || peek().isWord("WITH")) {
                e->sub = query();
            } else {
                do e->args.push_back(expr());
                while (acceptOp(","));
            }
            expectOp(")");
            return finish(std::move(e));
        }
        if (accept("LIKE")) {
            auto e = make(EK::Like, l->srcBegin);
            e->negated = neg;
            e->args.push_back(std::move(l));
            e->args.push_back(additive());
            // A third argument exists only when ESCAPE was written, so the number of args tells
            // the two forms apart.
            if (accept("ESCAPE")) e->args.push_back(additive());
            return finish(std::move(e));
        }
        if (neg) fail("NOT inesperado");
        return l;
    }

    // Oracle: + - and || share one level, left to right.
    ExprPtr additive() {
        ExprPtr l = multiplicative();
        // As || has the same level as +, 1 || 2 + 3 is read as (1 || 2) + 3, that is 12 + 3 = 15,
        // and not as 1 || 5.
        while (peek().isOp("+") || peek().isOp("-") || peek().isOp("||")) {
            std::string op = next().text;
            l = binary(op, std::move(l), multiplicative());
        }
        return l;
    }

    // Binds tighter than additive(), so 2 + 3 * 4 is 2 + (3 * 4), and groups to the left, so 8 / 4
    // / 2 is (8 / 4) / 2 = 1.
    ExprPtr multiplicative() {
        ExprPtr l = unary();
        while (peek().isOp("*") || peek().isOp("/")) {
            std::string op = next().text;
            l = binary(op, std::move(l), unary());
        }
        return l;
    }

    // A sign binds to the operand next to it, so -a * b is (-a) * b. The sign is not folded into a
    // literal: -5 is a Unary node over the Number 5.
    ExprPtr unary() {
        std::size_t begin = peek().pos;
        if (peek().isOp("-") || peek().isOp("+")) {
            // Repeated signs recurse straight into unary(), outside expr(), so they need their own
            // level count.
            Nest nest(*this);
            auto e = make(EK::Unary, begin);
            e->text = next().text;
            e->args.push_back(unary());
            return finish(std::move(e));
        }
        if (peek().isWord("PRIOR")) fail("PRIOR não suportado");
        return primary();
    }

    // Reads the smallest units: literals, parameters, parenthesised forms, CASE, CAST, calls and
    // columns. Special words are tested before the general name case, and a word that does not fit
    // its special form falls through to become an ordinary name.
    ExprPtr primary() {
        const Token& t = peek();
        std::size_t begin = t.pos;
        switch (t.kind) {
        case Tok::Number: {
            auto e = make(EK::Number, begin);
            e->text = next().text;
            return finish(std::move(e));
        }
        case Tok::String: {
            auto e = make(EK::String, begin);
            e->text = next().text;
            if (e->text.empty()) e->kind = EK::Null;  // '' is NULL
            return finish(std::move(e));
        }
        case Tok::Param: {
            auto e = make(EK::Param, begin);
            e->text = next().text;
            return finish(std::move(e));
        }
        // fail() does not return, so neither of these two cases runs on into the next.
        case Tok::OuterMark: fail("(+) fora de uma coluna");
        case Tok::End: fail("expressão incompleta");
        default: break;
        }
        if (acceptOp("(")) {
            // What follows the parenthesis decides the node: a query gives Subquery, a comma after
            // the first expression gives List, and otherwise the parentheses only group.
            if (peek().isWord("SELECT") || peek().isWord("WITH")) {
                auto e = make(EK::Subquery, begin);
                e->sub = query();
                expectOp(")");
                return finish(std::move(e));
            }
            // Whether this is a list is not known until a comma shows up, so the first element is
            // read before the node type is chosen.
            ExprPtr first = expr();
            if (acceptOp(",")) {
                auto e = make(EK::List, begin);
                e->args.push_back(std::move(first));
                do e->args.push_back(expr());
                while (acceptOp(","));
                expectOp(")");
                return finish(std::move(e));
            }
            expectOp(")");
            // Keep the parentheses' span so that names and errors quote them.
            first->srcBegin = begin;
            first->srcEnd = toks_[p_ - 1].end;
            return first;
        }
        if (accept("NULL")) return finish(make(EK::Null, begin));
        if (accept("CASE")) return caseExpr(begin);
        // DATE counts as a literal prefix only directly before a string; elsewhere it remains a
        // normal name. DATE '2024-01-31' becomes a TO_DATE call with that string and the explicit
        // format below, so it does not depend on the session's date format.
        if (t.isWord("DATE") && peek(1).kind == Tok::String) {
            ++p_;
            auto e = make(EK::Call, begin);
            e->name = {Ident{"TO_DATE", false}};
            auto s = make(EK::String, peek().pos);
            s->text = next().text;
            e->args.push_back(finish(std::move(s)));
            auto f = make(EK::String, begin);
            f->text = "YYYY-MM-DD HH24:MI:SS";
            e->args.push_back(std::move(f));
            return finish(std::move(e));
        }
        if (t.isWord("CAST") && peek(1).isOp("(")) return castExpr(begin);
        // These words are refused only when a parenthesis or a string follows, as in EXTRACT(...)
        // or INTERVAL '1'. Otherwise they can still be column names.
        if (t.isWord("CAST") || t.isWord("EXTRACT") || t.isWord("INTERVAL") || t.isWord("TIMESTAMP"))
            if (peek(1).isOp("(") || peek(1).kind == Tok::String) fail(upperAscii(t.text) + " não suportado");
        if (!(t.kind == Tok::Ident || t.kind == Tok::QuotedIdent) || (t.kind == Tok::Ident && isReservedWord(t)))
            fail("expressão esperada");
        // A call and a column start alike; the parenthesis after the full dotted name tells them
        // apart.
        Name n = dottedName("nome");
        if (peek().isOp("(")) {
            ++p_;
            auto e = make(EK::Call, begin);
            e->name = std::move(n);
            if (!acceptOp(")")) {
                // The star of COUNT(*) is recorded as a flag and args stays empty, so it cannot be
                // confused with a call without arguments.
                if (acceptOp("*")) {
                    e->starArg = true;
                } else {
                    if (accept("DISTINCT") || accept("UNIQUE")) e->distinct = true;
                    else accept("ALL");
                    do {
                        // A named argument shows its arrow one token after the name, so it is
                        // detected before expr() would read the name as a column.
                        if (peek(1).isOp("=>")) fail("parâmetro nomeado (=>) não suportado");
                        e->args.push_back(expr());
                    } while (acceptOp(","));
                }
                expectOp(")");
            }
            // OVER, WITHIN and KEEP are not in the reserved list, so without these tests "SUM(x)
            // OVER (...)" would take OVER as the select item's alias. For the same reason an alias
            // with one of these names, directly after a call, needs AS.
            if (peek().isWord("OVER")) fail("função analítica (OVER) não suportada");
            if (peek().isWord("WITHIN") || peek().isWord("KEEP")) fail("função de agregação ordenada não suportada");
            return finish(std::move(e));
        }
        auto e = make(EK::Column, begin);
        e->name = std::move(n);
        // The tokenizer delivers Oracle's (+) as a single token. It is valid right after a column
        // and marks that column's side of the condition as the optional one of an outer join.
        if (peek().kind == Tok::OuterMark) {
            ++p_;
            e->outer = true;
        }
        return finish(std::move(e));
    }

    // CAST(x AS name [(n [, n])]): a call named CAST, the type's name in text, its sizes as arguments.
    ExprPtr castExpr(std::size_t begin) {
        // Skips CAST and its parenthesis, both already checked by primary().
        p_ += 2;
        auto e = make(EK::Call, begin);
        e->name = {Ident{"CAST", false}};
        e->args.push_back(expr());
        expect("AS");
        if (peek().kind != Tok::Ident) fail("CAST: tipo esperado");
        // CAST(x AS NUMBER(10, 2)) ends up with text NUMBER and the args x, 10, 2; without sizes,
        // args holds x alone.
        e->text = upperAscii(next().text);
        if (acceptOp("(")) {
            do {
                if (peek().kind != Tok::Number) fail("CAST para " + e->text + " com tamanho inválido");
                auto n = make(EK::Number, peek().pos);
                n->text = next().text;
                e->args.push_back(finish(std::move(n)));
            } while (acceptOp(","));
            // Stops at sizes with a unit, such as VARCHAR2(10 CHAR), and puts the offending word
            // in the message.
            if (!peek().isOp(")")) fail("CAST para " + e->text + "(... " + upperAscii(peek().text) + ") não suportado");
            expectOp(")");
        }
        // Type names of more than one word end here, because only the first word was taken as the
        // type.
        if (!peek().isOp(")")) fail("CAST para " + e->text + " " + upperAscii(peek().text) + " não suportado");
        expectOp(")");
        return finish(std::move(e));
    }

    // All parts go into one flat args list: the operand if any, then WHEN and THEN in pairs, then
    // ELSE if any. Readers need both flags to split it: CASE d WHEN 1 THEN 'a' ELSE 'b' END gives
    // d, 1, 'a', 'b', four entries, the same number as two WHEN pairs.
    ExprPtr caseExpr(std::size_t begin) {
        auto e = make(EK::Case, begin);
        if (!peek().isWord("WHEN")) {
            e->hasOperand = true;
            e->args.push_back(expr());
        }
        // After an operand, at least one WHEN is required; the loop below would otherwise accept
        // CASE d END.
        if (!peek().isWord("WHEN")) fail("esperado WHEN");
        while (accept("WHEN")) {
            e->args.push_back(expr());
            expect("THEN");
            e->args.push_back(expr());
        }
        if (accept("ELSE")) {
            e->hasElse = true;
            e->args.push_back(expr());
        }
        expect("END");
        return finish(std::move(e));
    }
};

}  // namespace

// Each call builds its own parser, so no state passes from one statement to the next. The spans in
// the result are offsets into sql, so the same text is needed to quote from them.
Statement parseStatement(std::string_view sql) { return Parser(sql).statement(); }

}  // namespace r20::oraclesql
