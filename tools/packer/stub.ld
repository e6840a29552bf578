/* stub.ld - the loader stub's layout: one section, named as packed_format.h
   names it, holding the packed program first (so that the section starts
   with it), then the stub's code, constants and import tables. One section
   header instead of four, and no padding between sections. The payload's
   reader (intro-pack --unpack) reads the section from its start; what
   follows the payload never changes what it decodes. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .packed __image_base__ + ( __section_alignment__ < 0x1000 ? . : __section_alignment__ ) :
  {
    KEEP (*(.packed))
    *(.text) *(SORT(.text$*)) *(.text.*)
    *(.rdata) *(SORT(.rdata$*))
    *(.data) *(SORT(.data$*)) *(.bss) *(COMMON)
  }
  .idata BLOCK(__section_alignment__) :
  {
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    . = ALIGN(8);
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    SORT(*)(.idata$5)
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  /DISCARD/ :
  {
    *(.debug*) *(.drectve) *(.note.GNU-stack) *(.pdata*) *(.xdata*) *(.eh_frame*) *(.ctors*) *(.dtors*)
  }
}
