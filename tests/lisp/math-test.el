;;; math-test.el --- TeX formulas, from Emacs to librsvg  -*- lexical-binding: t -*-

(require 'support)

(deftest formulas-are-inked-framed-and-drawn
  (dolist (source (test-formulas))
    (ert-info (source)
      (let-alist (test-result "math" source '(:ink "#123456" :cell 25 :scale 3))
        (should (equal (list .ok .type (% .height 25)) '(t "math" 0)))
        (should (equal (test-root-size .svg) (list (* 3 .width) (* 3 .height))))
        (should (string-search "fill=\"#123456\"" .svg))
        ;; Red is how MathJax draws a macro that it does not know.
        (should-not (string-match-p "currentColor\\|<use\\|\"red\"" .svg))
        (test-draw .svg)))))

(deftest an-empty-formula-is-an-empty-frame
  (should (equal (test-root-size (test-svg "math" "")) '(18 44))))

(deftest table-rules-carry-their-own-style
  (let ((root (test-dom (test-svg "math" "\\begin{array}{|c:c|}\\hline a&b\\\\\\hline\\end{array}"))))
    (should (equal (mapcar (lambda (rule)
                             (mapcar (lambda (name) (dom-attr rule name))
                                     '(stroke-width fill stroke-dasharray)))
                           (dom-search root (lambda (node)
                                              (or (dom-attr node 'data-line)
                                                  (dom-attr node 'data-frame)))))
                   '(("70" "none" "140") ("70" "none" nil))))))

(deftest what-the-author-writes-stays-a-value
  (pcase-dolist (`(,macro ,attribute ,value)
                 '(("href" href "x\"><script>1</script></a><a href=\"y")
                   ("href" href "https://example.org/?a=1&b=2")
                   ("cssId" id "a<b&amp;")
                   ("color" fill "a<b")))
    (let ((root (test-dom (test-svg "math" (format "\\%s{%s}{x}" macro value)))))
      (should (dom-search root (lambda (node) (equal (dom-attr node attribute) value))))
      (should-not (dom-by-tag root 'script)))))

(deftest a-formula-cannot-point-outside-itself
  (dolist (template '("\\color{%s}{x}" "\\colorbox{%s}{x}" "\\bbox[background:%s]{x}"
                      "\\definecolor{mine}{named}{%s}\\color{mine}x" "\\style{filter:%s}{x}"
                      "\\cancel[color=%s]{x}" "\\mmlToken{mi}[mathcolor='%s']{x}"
                      "\\unicode[a;fill:%s]{65}"))
    (ert-info (template)
      (should (equal (test-failure "math" (format template "url(s.svg#g)")) test-outside-reference))))
  (should (equal (test-failure "math" "\\color{currentColor(s.svg#g)}{x}" '(:ink "url"))
                 test-outside-reference))
  (dolist (source '("\\color{\\75rl(s.svg#g)}{x}" "\\color{u\\rl(s.svg#g)}{x}"))
    (should (equal (test-failure "math" source)
                   '("render" "A colour or style with a parenthesis cannot hold a backslash"))))
  (test-svg "math" "\\href{url(a)\\b}{\\class{url(a)}{\\cssId{url(a)}{\\text{url(a)}}}}"))

(deftest a-backslash-that-can-hide-no-address-stays-in-its-colour
  (pcase-dolist (`(,source ,written)
                 '(("\\ce{\\color {Red}H2O}" "fill=\"\\text{Red}\"")
                   ("\\color{\\#ff0000}{x}" "fill=\"\\#ff0000\"")
                   ("\\bbox[5px,border:2px solid \\#C0A000]{x}" "\\#C0A000")
                   ("\\def\\hl{red}\\color{\\hl}{x}" "fill=\"\\hl\"")))
    (ert-info (source)
      (let ((svg (test-svg "math" source)))
        (should (string-search written svg))
        (test-draw svg)))))

(deftest characters-that-xml-forbids-are-replaced
  (pcase-dolist (`(,source ,options)
                 '(("\\text{a\1b}") ("\\unicode{0}") ("\\unicode{xFFFE}") ("\\unicode{xD800}")
                   ("\\class{a\2}{x}") ("x" "{\"ink\":\"\\u0001\"}")))
    (let ((svg (test-svg "math" source options)))
      (should (string-search "\uFFFD" svg))
      (test-draw svg)))
  (should (string-search ">😀<" (test-svg "math" "\\text{😀}"))))

(deftest bad-formulas-fail-and-leave-the-next-unaffected
  (let ((before (test-json "math" "x^2")))
    (pcase-dolist (`(,source ,message ,options)
                   `(("\\frac{a}{b" "Missing close brace")
                     ("\\begin{prooftree}\\end{prooftree}" "Unknown environment 'prooftree'")
                     ("x \\tag{1}" "MathJax SVG is missing a viewBox")
                     ("\\mmlToken{mglyph}[src=\"file:///some/file\" width=\"9px\" height=\"9px\"]{}"
                      "Formulas cannot include images")
                     ("x" "Invalid image size" (:pixels "Infinity"))
                     (,(concat (make-string 20000 ?{) (make-string 20000 ?})) "stack overflow")))
      (should (equal (test-failure "math" source options) (list "render" message)))
      (should (equal (test-json "math" "x^2") before)))))

(deftest macros-and-labels-last-until-a-shutdown
  (let ((undefined (test-svg "math" "\\mine")))
    (test-svg "math" "\\newcommand{\\mine}{y} \\label{once}")
    (should (equal (test-svg "math" "\\mine") (test-svg "math" "y")))
    (should (equal (test-failure "math" "\\label{once}")
                   '("render" "Label 'once' multiply defined")))
    (ozun-md--native-shutdown)
    (test-attach)
    (should (equal (test-svg "math" "\\mine") undefined))))

;; MathJax would keep the wreck, and with it the whole heap, until its next formula.
(deftest a-formula-that-exhausts-the-heap-leaves-room-for-a-diagram
  (dolist (source (list test-endless-formula
                        (concat "\\text{" (apply #'concat (make-list 200000 "{a}b")) "}")))
    (should (string-suffix-p "out of memory" (cadr (test-failure "math" source))))
    (test-svg "mermaid" (cdar (test-diagrams)))
    (test-svg "math" "x")))
