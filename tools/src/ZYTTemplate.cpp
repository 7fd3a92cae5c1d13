/*
 * Parses text containing <zyt:name> ... </zyt:name> and <zyt:name/> tags into a tree of named
 * blocks, and renders it back with echoed content spliced in. Each block keeps its text with tags
 * and inner blocks cut out, a list of places (an offset into that text plus the block that fills
 * it) and a name map of its child blocks; BuildInternal fills these recursively, one level per
 * call. Callers Echo into blocks found by name or place, then Render blocks from the innermost
 * outward. Render inserts each child's output at its place and by default clears the children for
 * the next round. Lookups that find nothing return a spare block whose output is never shown.
 */
#include "ZYTTemplate.h"

#include <cstring>

#include "ZYTBuffer.h"
#include "ZYTException.h"
#include "ZYTFile.h"

// The name Build and LoadFromFile give the top block.
const char* const ZYTTemplate::ROOT_NAME = "__root__";

namespace {

// The tag kinds ReadTag and GetNextTag report, for <zyt:x>, </zyt:x> and <zyt:x/>.
constexpr int kOpening = 1;
constexpr int kClosing = 2;
constexpr int kEmpty = 3;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Stops at the terminating zero, since it is not a space.
const char* SkipSpace(const char* p) {
    while (IsSpace(*p)) {
        ++p;
    }
    return p;
}

// ASCII only; it lets the zyt word match in any letter case, while names still compare exactly.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Reads a tag that starts at the "<" of p. True with its name, kind and the
// byte after its ">"; false when what follows is no tag.
bool ReadTag(const char* p, ZYTString& strName, int& nKind, const char*& pszNext) {
    p = SkipSpace(p + 1);
    bool bClosing = *p == '/';
    if (bClosing) {
        p = SkipSpace(p + 1);
    }
    // The short-circuit keeps reads inside the text: each byte is read only after the one before
    // it matched a letter, so a zero ends the check.
    if (Lower(p[0]) != 'z' || Lower(p[1]) != 'y' || Lower(p[2]) != 't') {
        return false;
    }
    p = SkipSpace(p + 3);
    if (*p != ':') {
        return false;
    }
    p = SkipSpace(p + 1);
    const char* pszName = p;
    // The name ends at white space, ">", "/" or the end of the text; "<zyt:>" gives an empty name
    // and so is no tag.
    while (*p != 0 && !IsSpace(*p) && *p != '>' && *p != '/') {
        ++p;
    }
    std::uint32_t dwLength = static_cast<std::uint32_t>(p - pszName);
    if (dwLength == 0) {
        return false;
    }
    bool bSlash = false;
    // Everything up to ">" is skipped as attributes, and a "/" anywhere there makes the tag empty,
    // e.g. <zyt:x class="y" />.
    while (*p != 0 && *p != '>') {
        bSlash = bSlash || *p == '/';
        ++p;
    }
    // Text that ends before a ">" is no tag, so "a<zyt:x" stays plain text.
    if (*p != '>') {
        return false;
    }
    strName.Empty();
    // Longer names are cut to MAX_NAME_LENGTH in opening and closing tags alike, so a long name
    // still matches its own closing tag.
    strName.Add(pszName,
                dwLength < ZYTTemplate::MAX_NAME_LENGTH ? dwLength : ZYTTemplate::MAX_NAME_LENGTH);
    // A leading "/" wins, so "</zyt:x/>" is a closing tag.
    nKind = bClosing ? kClosing : (bSlash ? kEmpty : kOpening);
    pszNext = p + 1;
    return true;
}

}  // namespace

ZYTTemplate::ZYTTemplate() : ZYTTemplate(true) {}

// The spare block is built with false so it gets no spare of its own; otherwise each construction
// would create another without end.
ZYTTemplate::ZYTTemplate(bool bNullBlock) : m_bClearAfterRender(true), m_nIndex(0) {
    if (bNullBlock) {
        m_pNullBlock.Attach(new ZYTTemplate(false));
    }
}

// When the other template has a spare block, the copy gets a spare of its own, never the other's.
ZYTTemplate::ZYTTemplate(const ZYTTemplate& other) : ZYTObject(other), m_nIndex(0) {
    if (other.m_pNullBlock.GetPtr() != nullptr) {
        m_pNullBlock.Attach(new ZYTTemplate(false));
    }
    CopyFrom(other);
}

ZYTTemplate& ZYTTemplate::operator=(const ZYTTemplate& other) {
    // Assignment keeps this template's existing spare block, so references to it stay valid.
    if (&other != this) {
        ZYTObject::operator=(other);
        CopyFrom(other);
    }
    return *this;
}

ZYTTemplate::~ZYTTemplate() {
    // The entries point into the block map: forget them first.
    m_Positions.RemoveAll(true);
}

void ZYTTemplate::CopyFrom(const ZYTTemplate& other) {
    m_bClearAfterRender = other.m_bClearAfterRender;
    m_Blocks = other.m_Blocks;
    m_Positions = other.m_Positions;
    m_strText = other.m_strText;
    m_strName = other.m_strName;
    m_strOutput = other.m_strOutput;
    m_strCurrentDirectory = other.m_strCurrentDirectory;
    m_nIndex = other.m_nIndex;
    // The copied entries still point at the other template's blocks; each
    // copied block names its entry by its index.
    for (std::uint32_t i = 0; i < m_Positions.GetCount(); ++i) {
        m_Positions[i]->m_pBlock = nullptr;
    }
    for (std::uint32_t i = 0; i < m_Blocks.GetCount(); ++i) {
        ZYTTemplate* pBlock = m_Blocks[i];
        // A block replaced by a later block of the same name is no longer in the map, so its entry
        // stays null; the bounds check skips indexes that name no entry.
        if (pBlock->m_nIndex >= 0 &&
            static_cast<std::uint32_t>(pBlock->m_nIndex) < m_Positions.GetCount()) {
            m_Positions[static_cast<std::uint32_t>(pBlock->m_nIndex)]->m_pBlock = pBlock;
        }
    }
}

void ZYTTemplate::Build(const ZYTString& strText) {
    // BuildInternal starts with CleanUp, so earlier structure, text and output are dropped.
    BuildInternal(strText.GetPtr(), nullptr, ROOT_NAME, false);
}

bool ZYTTemplate::LoadFromFile(const ZYTString& strFileName) {
    if (strFileName.IsEmpty()) {
        // The empty name is refused before any file access, and it throws only while
        // m_bThrowExceptions is set.
        if (m_bThrowExceptions) {
            throw ZYTException("ZYTTemplate: File not found.", 0);
        }
        return false;
    }
    ZYTFile file;
    // File errors are reported as false, even on a template that throws.
    file.m_bThrowExceptions = false;
    ZYTBuffer data;
    // The directory is joined to the name with no separator added, so it must end with one; an
    // empty directory leaves the name as given.
    if (!file.Open(m_strCurrentDirectory + strFileName, ZYTFile::MODE_READ) ||
        !file.Read(data, 0)) {
        return false;
    }
    std::uint32_t dwBytes = file.GetBytes();
    file.Close();
    ZYTString strText;
    strText.Add(data.GetPtr(), dwBytes);
    // The text ends at its first zero byte, as a zero-terminated text would.
    BuildInternal(strText.GetPtr(), nullptr, ROOT_NAME, false);
    return true;
}

void ZYTTemplate::SetCurrentDirectoryA(const ZYTString& strDirectory) {
    m_strCurrentDirectory = strDirectory;
    // Existing child blocks are updated recursively; blocks built later take the directory when
    // BuildInternal creates them.
    for (std::uint32_t i = 0; i < m_Blocks.GetCount(); ++i) {
        m_Blocks[i]->SetCurrentDirectoryA(strDirectory);
    }
}

ZYTTemplate& ZYTTemplate::operator()(const ZYTString& strName) const {
    return Found(m_Blocks(strName));
}

ZYTTemplate& ZYTTemplate::Found(ZYTTemplate* pBlock) const {
    if (pBlock != nullptr) {
        return *pBlock;
    }
    if (m_pNullBlock.GetPtr() == nullptr) {
        // A template built without a spare block answers unknown names with itself.
        return const_cast<ZYTTemplate&>(*this);
    }
    // What was echoed into the spare block is never shown; drop it so that
    // repeated failed lookups do not pile it up.
    m_pNullBlock->m_strOutput.Empty();
    return *m_pNullBlock;
}

ZYTTemplate& ZYTTemplate::operator[](std::uint32_t dwIndex) const {
    if (dwIndex >= m_Positions.GetCount()) {
        // Indexes count places, including places whose block was replaced; those give the spare
        // block.
        ThrowOutOfRange();
    }
    return Found(m_Positions[dwIndex]->m_pBlock);
}

void ZYTTemplate::Echo(const ZYTString& strText) {
    // Output accumulates until Clear, or until the parent clears it after its own Render.
    m_strOutput += strText;
}

void ZYTTemplate::Render() {
    // An empty text renders nothing: neither text nor child output is added, and the children are
    // not cleared.
    if (m_strText.IsEmpty()) {
        return;
    }
    const char* pszText = m_strText.GetPtr();
    std::uint32_t dwDone = 0;
    // Places are in text order, so offsets never fall; an offset past the end is clamped, and
    // places sharing an offset just append in order. Example: text "ab" with x at offset 1 holding
    // "1" gives "a", "1", "b".
    for (std::uint32_t i = 0; i < m_Positions.GetCount(); ++i) {
        const POSITION_ENTRY& entry = *m_Positions[i];
        std::uint32_t dwAt = entry.m_dwPosition;
        if (dwAt > m_strText.Length()) {
            dwAt = m_strText.Length();
        }
        if (dwAt > dwDone) {
            m_strOutput.Add(pszText + dwDone, dwAt - dwDone);
            dwDone = dwAt;
        }
        if (entry.m_pBlock != nullptr) {
            m_strOutput += entry.m_pBlock->m_strOutput;
        }
    }
    // Output is appended, not replaced, so rendering twice without Clear repeats the text.
    m_strOutput.Add(pszText + dwDone, m_strText.Length() - dwDone);
    // Clearing the children lets a repeated block be echoed and rendered again for its next row.
    if (m_bClearAfterRender) {
        for (std::uint32_t i = 0; i < m_Blocks.GetCount(); ++i) {
            m_Blocks[i]->Clear();
        }
    }
}

void ZYTTemplate::Clear() {
    // Keeps the structure and empties only the outputs, recursively.
    m_strOutput.Empty();
    for (std::uint32_t i = 0; i < m_Blocks.GetCount(); ++i) {
        m_Blocks[i]->Clear();
    }
}

void ZYTTemplate::CleanUp() {
    // Places go before blocks because the entries point at the blocks.
    m_Positions.RemoveAll(true);
    m_Blocks.RemoveAll(true);
    m_strName.Empty();
    m_strOutput.Empty();
    m_strText.Empty();
}

bool ZYTTemplate::GetNextTag(const char* pszText, ZYTString& strName, int* pnKind,
                             std::uint32_t* pdwOffset, const char** ppszNext) {
    // pnKind is optional; the other out-pointers are required.
    if (pszText == nullptr || pdwOffset == nullptr || ppszNext == nullptr) {
        return false;
    }
    int nKind = 0;
    // Each "<" is tried in turn, so any that starts no zyt tag is passed over as plain text.
    for (const char* p = std::strchr(pszText, '<'); p != nullptr; p = std::strchr(p + 1, '<')) {
        // On success ReadTag has already set *ppszNext to the byte after ">"; the offset is that
        // of the "<", counted from pszText.
        if (ReadTag(p, strName, nKind, *ppszNext)) {
            if (pnKind != nullptr) {
                *pnKind = nKind;
            }
            *pdwOffset = static_cast<std::uint32_t>(p - pszText);
            return true;
        }
    }
    // When there is no tag, every output is reset and *ppszNext points at the terminating zero, so
    // the caller can take the rest as text.
    strName.Empty();
    if (pnKind != nullptr) {
        *pnKind = 0;
    }
    *pdwOffset = 0;
    *ppszNext = pszText + std::strlen(pszText);
    return false;
}

void ZYTTemplate::BuildInternal(const char* pszText, const char** ppszEnd, const ZYTString& strName,
                                bool bInner) {
    (void)bInner;
    CleanUp();
    m_strName = strName;
    if (pszText == nullptr) {
        pszText = "";
    }
    const char* p = pszText;
    ZYTString strTag;
    int nKind = 0;
    std::uint32_t dwOffset = 0;
    const char* pszNext = nullptr;
    for (;;) {
        // With no further tag the rest is this block's text, so an unclosed opening block takes
        // everything to the end.
        if (!GetNextTag(p, strTag, &nKind, &dwOffset, &pszNext)) {
            m_strText += p;
            if (ppszEnd != nullptr) {
                *ppszEnd = pszNext;
            }
            return;
        }
        if (nKind == kClosing) {
            // Names compare exactly, so "</zyt:X>" does not close x.
            if (strTag == m_strName) {
                m_strText.Add(p, dwOffset);
                if (ppszEnd != nullptr) {
                    *ppszEnd = pszNext;
                }
                return;
            }
            // A closing tag of another block is plain text here.
            m_strText.Add(p, static_cast<std::uint32_t>(pszNext - p));
            p = pszNext;
            continue;
        }
        m_strText.Add(p, dwOffset);
        // The place records the offset where the tag was cut out of this block's text:
        // "a<zyt:x>in</zyt:x>b" gives root text "ab", x's place at 1 and x's own text "in".
        ZYTPtr<POSITION_ENTRY> pEntry(new POSITION_ENTRY{m_strText.Length(), nullptr});
        ZYTPtr<ZYTTemplate> pChild(new ZYTTemplate());
        pChild->m_strCurrentDirectory = m_strCurrentDirectory;
        const char* pszAfter = pszNext;
        if (nKind == kOpening) {
            // The child parses from after the tag and reports where it stopped: after its closing
            // tag, or at the end of the text when unclosed.
            pChild->BuildInternal(pszNext, &pszAfter, strTag, true);
        } else {
            // An empty tag gives a block with no text.
            pChild->BuildInternal("", nullptr, strTag, true);
        }
        // The list holds the entry before the ZYTPtr lets go of it; m_nIndex lets CopyFrom and a
        // later same-name block find this place.
        m_Positions.Add(pEntry.GetPtr());
        POSITION_ENTRY* pAdded = pEntry.Detach();
        pChild->m_nIndex = static_cast<int>(m_Positions.GetCount() - 1);
        // A second block of the same name replaces the first in the map; the
        // first one's place then renders nothing.
        if (ZYTTemplate* pOld = m_Blocks(strTag)) {
            m_Positions[static_cast<std::uint32_t>(pOld->m_nIndex)]->m_pBlock = nullptr;
        }
        m_Blocks.Add(strTag, pChild.GetPtr());
        pAdded->m_pBlock = pChild.Detach();
        p = pszAfter;
    }
}
