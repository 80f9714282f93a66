// Node property enumerations, their text classes and the small inline helpers
// that work on them.
#pragma once
#include <cstdint>
#include "../QuorDefs.h"
#include "../GenICam/gcstring.h"

namespace Quorvane {
namespace GenApi {

using GenICam::gcstring;
using GenICam::gcstring_vector;

enum _ESign : int32_t { Signed, Unsigned, _UndefinedSign };
enum _EAccessMode : int32_t { NI, NA, WO, RO, RW, _UndefinedAccesMode, _CycleDetectAccesMode };
enum _EVisibility : int32_t { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3, _UndefinedVisibility = 99 };
enum _ECachingMode : int32_t { NoCache, WriteThrough, WriteAround, _UndefinedCachingMode };
enum _ERepresentation : int32_t {
    Linear, Logarithmic, Boolean, PureNumber, HexNumber, IPV4Address, MACAddress, _UndefinedRepresentation
};
enum _EEndianess : int32_t { BigEndian, LittleEndian, _UndefinedEndian };
enum _ENameSpace : int32_t { Custom, Standard, _UndefinedNameSpace };
enum _EStandardNameSpace : int32_t { None, GEV, IIDC, CL, USB, _UndefinedStandardNameSpace };
enum _EYesNo : int32_t { No = 0, Yes = 1, _UndefinedYesNo = 2 };
enum _ESlope : int32_t { Increasing, Decreasing, Varying, Automatic, _UndefinedESlope };
enum _EXMLValidation : int32_t {
    xvLoad = 0x1, xvCycles = 0x2, xvSFNC = 0x4, xvDefault = 0, xvAll = -1, _UndefinedEXMLValidation = 0x8000000
};
enum _EDisplayNotation : int32_t { fnAutomatic, fnFixed, fnScientific, _UndefinedEDisplayNotation };
enum _EInterfaceType : int32_t {
    intfIValue, intfIBase, intfIInteger, intfIBoolean, intfICommand, intfIFloat, intfIString,
    intfIRegister, intfICategory, intfIEnumeration, intfIEnumEntry, intfIPort
};
enum _ELinkType : int32_t {
    ctParentNodes, ctReadingChildren, ctWritingChildren, ctInvalidatingChildren, ctDependingNodes, ctTerminalNodes
};
enum _EIncMode : int32_t { noIncrement, fixedIncrement, listIncrement };
enum _EInputDirection : int32_t { idFrom, idTo, idNone };
enum _EGenApiSchemaVersion : int32_t { v1_0 = 1, v1_1 = 2, _Undefined = -1 };
// When a node callback is called: while the node map is still locked, or after.
enum _ECallbackType : uint32_t { cbPostInsideLock = 1, cbPostOutsideLock = 2 };

typedef _ESign ESign;
typedef _EAccessMode EAccessMode;
typedef _EVisibility EVisibility;
typedef _ECachingMode ECachingMode;
typedef _ERepresentation ERepresentation;
typedef _EEndianess EEndianess;
typedef _ENameSpace ENameSpace;
typedef _EStandardNameSpace EStandardNameSpace;
typedef _EYesNo EYesNo;
typedef _ESlope ESlope;
typedef _EXMLValidation EXMLValidation;
typedef _EDisplayNotation EDisplayNotation;
typedef _EInterfaceType EInterfaceType;
typedef _ELinkType ELinkType;
typedef _EIncMode EIncMode;
typedef _EInputDirection EInputDirection;
typedef _EGenApiSchemaVersion EGenApiSchemaVersion;
typedef _ECallbackType ECallbackType;

// Handle of one node callback registration: an id, never an address.
typedef intptr_t CallbackHandleType;

// The enumerations that have a text class: FromString parses a text, ToString
// gives the text of a value. X(enumeration)
#define QUOR_GENAPI_ENUM_CLASSES(X) \
    X(ESign) X(EEndianess) X(ERepresentation) X(EVisibility) X(EAccessMode) X(ECachingMode) \
    X(ENameSpace) X(EYesNo) X(EStandardNameSpace) X(ESlope) X(EDisplayNotation) \
    X(EInputDirection) X(EGenApiSchemaVersion)

#define QUOR_GENAPI_DECLARE_ENUM_CLASS(E)                                  \
    class QUORVANE_API E##Class {                                          \
    public:                                                                \
        static bool FromString(const gcstring& ValueStr, E* pValue);       \
        static void ToString(gcstring& ValueStr, E* pValue);               \
        static gcstring ToString(E Value);                                 \
    };
QUOR_GENAPI_ENUM_CLASSES(QUOR_GENAPI_DECLARE_ENUM_CLASS)
#undef QUOR_GENAPI_DECLARE_ENUM_CLASS

// True when a node of the given visibility shows at the wanted level.
inline bool IsVisible(EVisibility Visibility, EVisibility MaxVisiblity) {
    return static_cast<int32_t>(Visibility) <= static_cast<int32_t>(MaxVisiblity);
}
inline bool IsCacheable(ECachingMode CachingMode) { return CachingMode != NoCache; }

// Merges two access modes: the more restrictive one wins, read-only and
// write-only together give no access.
inline EAccessMode Combine(EAccessMode Peter, EAccessMode Paul) {
    if (Peter == NI || Paul == NI) return NI;
    if (Peter == NA || Paul == NA) return NA;
    if ((Peter == RO && Paul == WO) || (Peter == WO && Paul == RO)) return NA;
    if (Peter == WO || Paul == WO) return WO;
    if (Peter == RO || Paul == RO) return RO;
    return RW;
}
// The more restrictive (higher) of two visibilities.
inline EVisibility Combine(EVisibility Peter, EVisibility Paul) {
    if (Peter == _UndefinedVisibility || Paul == _UndefinedVisibility) return _UndefinedVisibility;
    return static_cast<int32_t>(Peter) > static_cast<int32_t>(Paul) ? Peter : Paul;
}
// Caching is only as good as the weaker of the two modes.
inline ECachingMode Combine(ECachingMode Peter, ECachingMode Paul) {
    if (Peter == _UndefinedCachingMode || Paul == _UndefinedCachingMode) return _UndefinedCachingMode;
    if (Peter == NoCache || Paul == NoCache) return NoCache;
    if (Peter == WriteAround || Paul == WriteAround) return WriteAround;
    return WriteThrough;
}

inline bool IsReadable(EAccessMode AccessMode) { return AccessMode == RO || AccessMode == RW; }
inline bool IsWritable(EAccessMode AccessMode) { return AccessMode == WO || AccessMode == RW; }
inline bool IsImplemented(EAccessMode AccessMode) { return AccessMode != NI; }
inline bool IsAvailable(EAccessMode AccessMode) {
    return static_cast<uint32_t>(AccessMode) > static_cast<uint32_t>(NA);
}

} // namespace GenApi
} // namespace Quorvane
