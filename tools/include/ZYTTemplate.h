// ZYTTemplate.h - text templates with named placeholders and repeatable
// blocks, so that a page can keep its HTML in a file of its own.
//
// Syntax: <zyt:name> ... </zyt:name> marks a block, <zyt:name/> an empty block
// (a placeholder). The word zyt may be written in any case, white space may
// stand around "/" and ":", and only the first 32 characters of a name count.
// Anything else is plain text.
//
//     ZYTTemplate page;
//     page.LoadFromFile("list.html");   // <ul><zyt:item><li><zyt:v/></li></zyt:item></ul>
//     ZYTTemplate& item = page("item");
//     for (each value) {
//         item("v").Echo(value);        // fills the placeholder
//         item.Render();                // appends one copy of the block
//     }
//     page.Render();
//     Response << (const ZYTString&)page;
//
// A block renders its own text with the current output of every block inside
// it inserted at that block's place, appends that to its output, and then
// empties the blocks inside it for the next round. Echoed values are inserted
// as they are: encode visitor input (HTMLEncode) before echoing it.
//
// Lookups never fail: an unknown name gives a spare empty block whose output
// is never shown. Only operator[] past the end throws (out of range), and
// LoadFromFile with an empty name throws "ZYTTemplate: File not found." when
// m_bThrowExceptions is set. Not synchronised.
#ifndef ZYT_TEMPLATE_H
#define ZYT_TEMPLATE_H

#include <cstdint>

#include "ZYTList.h"
#include "ZYTMap.h"
#include "ZYTObject.h"
#include "ZYTPtr.h"
#include "ZYTString.h"

class ZYT_API ZYTTemplate : public ZYTObject {
public:
    // Where a block's output goes in its parent's text.
    struct POSITION_ENTRY {
        // Byte offset in the parent's text.
        std::uint32_t m_dwPosition;
        // The block (owned by the parent's block map); null for a block that
        // a later one of the same name replaced, which renders as nothing.
        ZYTTemplate* m_pBlock;
    };

    // Longest block name; longer names are known by their first 32 bytes.
    static constexpr std::uint32_t MAX_NAME_LENGTH = 32;
    // The name of a whole template.
    static const char* const ROOT_NAME;

    // An empty template with a spare block for failed lookups.
    ZYTTemplate();
    // The same; the spare block only when bNullBlock is set (without one, a
    // failed lookup gives this block itself).
    explicit ZYTTemplate(bool bNullBlock);
    // Deep copies; the copy gets its own spare block when the source has one,
    // and assignment keeps the target's.
    ZYTTemplate(const ZYTTemplate& other);
    ZYTTemplate& operator=(const ZYTTemplate& other);
    ~ZYTTemplate() override;

    // Parses text as a whole template (any earlier structure is dropped).
    void Build(const ZYTString& strText);
    // Reads the current directory + file name (no separator is added) and
    // builds from it; a zero byte in the file ends the text. False when the
    // file cannot be opened or read. An empty name throws (see above) or
    // returns false.
    bool LoadFromFile(const ZYTString& strFileName);
    // Sets the prefix of LoadFromFile here and in every block inside.
    void SetCurrentDirectoryA(const ZYTString& strDirectory);

    // The direct inner block of that name (exact, case-sensitive).
    ZYTTemplate& operator()(const ZYTString& strName) const;
    // The block at the index-th place in text order; out of range throws.
    ZYTTemplate& operator[](std::uint32_t dwIndex) const;
    // The number of direct inner blocks.
    std::uint32_t GetCount() const { return m_Blocks.GetCount(); }
    const ZYTString& GetName() const { return m_strName; }

    // Appends text to this block's output.
    void Echo(const ZYTString& strText);
    // Appends one rendering of the block to its output; a block without text
    // of its own renders nothing.
    void Render();
    void Echo() { Render(); }
    // The output so far.
    operator const ZYTString&() const { return m_strOutput; }
    const ZYTString& GetOutput() const { return m_strOutput; }
    // Empties the output here and in every block inside; the structure stays.
    void Clear();
    // Drops every inner block and empties name, text and output.
    void CleanUp();

    // Finds the next tag at or after text: its name, kind (1 opening,
    // 2 closing, 3 empty), the byte offset of its "<" and the byte after its
    // ">". False, with an empty name, kind 0, offset 0 and next at the end of
    // the text, when there is none (or an argument is null).
    bool GetNextTag(const char* pszText, ZYTString& strName, int* pnKind, std::uint32_t* pdwOffset,
                    const char** ppszNext);
    // Parses text into this block named strName; an inner block stops at its
    // closing tag and sets *ppszEnd after it (the end of the text when the
    // tag is missing).
    void BuildInternal(const char* pszText, const char** ppszEnd, const ZYTString& strName,
                       bool bInner);

private:
    void CopyFrom(const ZYTTemplate& other);
    // The block, or when it is null the spare block (this one without it).
    ZYTTemplate& Found(ZYTTemplate* pBlock) const;

    bool m_bClearAfterRender;
    ZYTMap<ZYTString, ZYTTemplate> m_Blocks;
    ZYTList<POSITION_ENTRY> m_Positions;
    ZYTString m_strText;
    ZYTString m_strName;
    ZYTPtr<ZYTTemplate> m_pNullBlock;
    ZYTString m_strOutput;
    ZYTString m_strCurrentDirectory;
    int m_nIndex;
};

#endif  // ZYT_TEMPLATE_H
