## -*- texinfo -*-
## @deftypefn {} {} plantsim_same_bits (@var{actual}, @var{expected})
## Fails unless both matrices hold the same doubles bit for bit (signed zeros and NaNs included).
## @end deftypefn
function plantsim_same_bits (actual, expected)
  assert (size (actual), size (expected));
  differ = find (typecast (actual(:), "uint64") != typecast (expected(:), "uint64"), 1);
  if (! isempty (differ))
    [r, c] = ind2sub (size (actual), differ);
    error ("first difference at row %d, column %d: %.17g, expected %.17g", r, c, actual(differ), expected(differ));
  endif
endfunction
