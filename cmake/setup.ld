/* The launcher's layout: three sections, so that the headers fit in the first 512 bytes of the
   file, and the import tables inside the code section, as Windows' own system files have had
   them since NT 3.1: the loader makes the address table writable while it fills it in.

   .text   code, constants and the import tables (read and execute)
   .bss    the buffers (no bytes in the file)
   .reloc  the relocations that let the image load at any address

   The launcher has no initialised writable data, no constructors and no thread-local storage.
   Anything of that kind that a change brings in is left out of these patterns, so the linker
   gives it a section of its own and the static check of setup.exe fails on the section count. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
    /* The import directory and the import address table: the linker finds them by these four
       names, which its own layout gets from an output section called .idata. They are image
       offsets (relative to the image base), as the headers hold them. */
    ".idata$2" = . - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* These zeroes end the list of imported libraries. */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = . - __image_base__;
    KEEP (SORT(*)(.idata$4))
    ".idata$5" = . - __image_base__;
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    ".idata$6" = . - __image_base__;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(COMMON)
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  /DISCARD/ :
  {
    *(.debug*)
    *(.zdebug*)
  }
}
