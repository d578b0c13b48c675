/*
 * Turns an SVD file, the XML description of a chip's registers, into a Device holding peripherals,
 * registers, fields and their named values. load() reads the whole file into memory, Parser makes
 * a tree of Nodes from it, and load() walks that tree by tag name and copies out what it needs;
 * the tree is gone once load() returns. The parser knows only the XML such a file needs:
 * attributes are dropped and entities stay undecoded. Trouble with the file or its structure is
 * thrown as std::runtime_error, and a bad number as the exception of std::stoul. fieldIndex() then
 * gives a lookup by field name into a loaded Device.
 */
#include "svd_reader.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace svd {

namespace {

struct Node {
    std::string tag;
    // All character data directly inside the element, joined across its children, so it usually
    // includes line breaks and indentation. Callers trim it.
    std::string text;
    std::vector<std::unique_ptr<Node>> children;
    // Finds the first direct child with this tag, or nullptr. The Node stays owned by its parent.
    const Node *child(const char *t) const {
        for (const auto &c : children)
            if (c->tag == t) return c.get();
        return nullptr;
    }
    // A missing child and an empty one both give "". For a name that is accepted; passed to
    // number() it makes std::stoul throw.
    std::string value(const char *t) const {
        const Node *c = child(t);
        return c ? c->text : std::string();
    }
};

// Single pass over the text, with i_ as the only position. It keeps a reference to the string, so
// the string must outlive the parser; the Nodes hold copies and do not depend on it.
class Parser {
public:
    explicit Parser(const std::string &s) : s_(s) {}
    std::unique_ptr<Node> document() {
        auto root = std::make_unique<Node>();
        // No real element has this tag, so a stray end tag at the top level is reported as
        // mismatched.
        root->tag = "#document";
        parseChildren(*root);
        return root;
    }

private:
    [[noreturn]] void fail(const char *what) {
        // i_ moves on only after a construct is complete, so the offset is where the faulty one
        // begins.
        throw std::runtime_error(std::string("svd: ") + what + " at byte " + std::to_string(i_));
    }
    // Called with i_ just past the parent's start tag. It adds text and children to the parent,
    // calling itself for each nested element, and returns once it has consumed the matching end
    // tag. For the document root it ends with the input.
    void parseChildren(Node &parent) {
        while (i_ < s_.size()) {
            if (s_[i_] != '<') {
                size_t e = s_.find('<', i_);
                if (e == std::string::npos) e = s_.size();
                parent.text += s_.substr(i_, e - i_);
                i_ = e;
                continue;
            }
            // Must be tested before the "<!" case below, which stops at the first '>': in <!-- a >
            // b --> that would leave " b -->" behind as text.
            if (s_.compare(i_, 4, "<!--") == 0) {
                size_t e = s_.find("-->", i_);
                if (e == std::string::npos) fail("unterminated comment");
                i_ = e + 3;
                continue;
            }
            if (s_.compare(i_, 2, "<?") == 0 || s_.compare(i_, 2, "<!") == 0) {
                size_t e = s_.find('>', i_);
                if (e == std::string::npos) fail("unterminated declaration");
                i_ = e + 1;
                continue;
            }
            if (s_.compare(i_, 2, "</") == 0) {
                size_t e = s_.find('>', i_);
                if (e == std::string::npos) fail("unterminated end tag");
                std::string tag = s_.substr(i_ + 2, e - i_ - 2);
                if (tag != parent.tag) fail("mismatched end tag");
                i_ = e + 1;
                return;
            }
            size_t e = s_.find('>', i_);
            if (e == std::string::npos) fail("unterminated start tag");
            std::string inner = s_.substr(i_ + 1, e - i_ - 1);
            // For <fields/> the slash is removed here so that it does not become part of the tag,
            // and no end tag is looked for.
            bool selfClosing = !inner.empty() && inner.back() == '/';
            if (selfClosing) inner.pop_back();
            auto node = std::make_unique<Node>();
            // Cuts off any attributes: 'register derivedFrom="X"' gives "register". Without white
            // space the whole string is the tag.
            node->tag = inner.substr(0, inner.find_first_of(" \t\r\n"));
            // Has to move past the start tag before the recursive call, which carries on from i_.
            i_ = e + 1;
            if (!selfClosing) parseChildren(*node);
            parent.children.push_back(std::move(node));
        }
    }
    const std::string &s_;
    size_t i_ = 0;
};

std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Base 0 lets the prefix decide: "0x10" is 16, "16" is 16, and "010" is octal 8. Text without a
// leading number throws std::invalid_argument.
uint32_t number(const std::string &s) { return uint32_t(std::stoul(trim(s), nullptr, 0)); }

} // namespace

// The pointers lead into this Device, so they hold only while it lives and its vectors are not
// changed. When a field name occurs more than once, emplace keeps the first in file order.
std::map<std::string, std::pair<const Register *, const Field *>> Device::fieldIndex() const {
    std::map<std::string, std::pair<const Register *, const Field *>> idx;
    for (const Peripheral &p : peripherals)
        for (const Register &r : p.registers)
            for (const Field &f : r.fields) idx.emplace(f.name, std::make_pair(&r, &f));
    return idx;
}

Device load(const std::string &path) {
    // Binary mode keeps the byte offsets in error messages equal to those in the file.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("svd: cannot open " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::unique_ptr<Node> doc = Parser(text).document();
    const Node *device = doc->child("device");
    if (!device) throw std::runtime_error("svd: no <device>");

    Device d;
    for (const auto &group : device->children) {
        if (group->tag != "peripherals") continue;
        for (const auto &pn : group->children) {
            if (pn->tag != "peripheral") continue;
            Peripheral p;
            p.name = trim(pn->value("name"));
            // A peripheral without a base address stops the whole load, since number() throws on
            // the empty text. Register offsets and field positions are just as mandatory.
            p.base = number(pn->value("baseAddress"));
            for (const auto &c : pn->children) {
                if (c->tag == "interrupts") {
                    for (const auto &irq : c->children)
                        if (irq->tag == "interrupt")
                            p.interrupts[trim(irq->value("name"))] = number(irq->value("value"));
                }
                if (c->tag != "registers") continue;
                for (const auto &rn : c->children) {
                    if (rn->tag != "register") continue;
                    Register r;
                    r.name = trim(rn->value("name"));
                    r.offset = number(rn->value("addressOffset"));
                    // Each field comes in a <fields> of its own in this file; accept both forms.
                    for (const auto &fs : rn->children) {
                        if (fs->tag != "fields") continue;
                        for (const auto &fn : fs->children) {
                            if (fn->tag != "field") continue;
                            Field f;
                            f.name = trim(fn->value("name"));
                            f.offset = number(fn->value("bitOffset"));
                            f.width = number(fn->value("bitWidth"));
                            // Values from several lists in one field are merged into one map; a
                            // repeated name takes the later value.
                            for (const auto &ev : fn->children) {
                                if (ev->tag != "enumeratedValues") continue;
                                for (const auto &v : ev->children)
                                    if (v->tag == "enumeratedValue")
                                        f.values[trim(v->value("name"))] = number(v->value("value"));
                            }
                            r.fields.push_back(std::move(f));
                        }
                    }
                    p.registers.push_back(std::move(r));
                }
            }
            d.peripherals.push_back(std::move(p));
        }
    }
    return d;
}

} // namespace svd
