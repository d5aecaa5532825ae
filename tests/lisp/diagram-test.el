;;; diagram-test.el --- Mermaid diagrams, from Emacs to librsvg  -*- lexical-binding: t -*-

(require 'support)

(deftest every-type-of-diagram-is-themed-and-drawn
  (pcase-dolist (`(,type . ,source) (test-diagrams))
    (ert-info (type)
      (let-alist (test-result "mermaid" source '(:theme (:--pele-fg "#123456")))
        (should (equal (list .ok .type .textMeasurement) (list t type "native")))
        (should (string-search "fill=\"#123456\"" .svg))
        (should-not (string-match-p "var(\\|[\";]--[[:alpha:]_]\\|=\"\"" .svg))
        (test-draw .svg)))))

(deftest the-root-is-scaled-and-shrunk-but-the-result-is-not
  (let-alist (test-result "mermaid" test-diagram)
    (should (equal (test-root-size .svg) (list (* 2 .width) (* 2 .height))))
    (let ((shrunk (test-result "mermaid" test-diagram '(:widest 100 :scale 3))))
      (should (equal (alist-get 'width shrunk) .width))
      (should (equal (test-root-size (alist-get 'svg shrunk))
                     (list 300 (round (* 300 .height) .width)))))))

(defun box-width (label &optional options)
  (let ((svg (test-svg "mermaid" (format "flowchart LR\n A[\"%s\"]" label) options)))
    (string-to-number (dom-attr (car (dom-by-tag (test-dom svg) 'rect)) 'width))))

(deftest boxes-fit-the-font-that-their-labels-are-drawn-in
  (should (= (box-width "<code>iiiiiiiiii</code>") (box-width "<code>WWWWWWWWWW</code>")))
  (should (< (box-width "iiiiiiiiii") (box-width "<code>iiiiiiiiii</code>")))
  (should (= (box-width "iiiiiiiiii" '(:fontFamily "'DejaVu Sans Mono', serif"))
             (box-width "WWWWWWWWWW" '(:fontFamily "DejaVu Sans Mono")))))

;; Pango keeps what it has learnt about a font for as long as its font map lives.
(deftest ever-new-font-sizes-do-not-pile-up
  (cl-flet ((render-sizes (first) (test-svg "mermaid" (test-flowchart-in-sizes first 200))))
    (render-sizes 0)
    (let ((resident (test-resident-mib)))
      (cl-loop for first from 200 below 4000 by 200 do (render-sizes first))
      (should (< (- (test-resident-mib) resident) 40)))))

(deftest a-label-may-look-like-css
  (let ((root (test-dom (test-svg "mermaid" "pie\n \"var(a\": 3\n \"var(--_bg) & co\": 2"))))
    (should (equal (mapcar (lambda (slice) (dom-attr slice 'data-id)) (dom-by-tag root 'path))
                   '("var(a" "var(--_bg) & co")))))

(deftest half-a-surrogate-pair-does-not-make-pango-complain
  (should (equal (test-in-new-emacs
                  '(alist-get 'ok (test-result "mermaid" "---\ntitle: \"\\ud800\"\n---\npie")))
                 '(0 "t" ""))))

(deftest a-diagram-cannot-point-outside-itself
  (should-not (string-search "href" (test-svg "mermaid" "flowchart LR
  A@{ img: \"https://example.org/a.png\" } --> B
  click B \"https://example.org/\"" '(:images t :links t)))))

(deftest substitution-cannot-put-an-address-together
  (dolist (template '("stateDiagram-v2\n classDef a fill:%s\n A --> B\n class A a"
                      "sequenceDiagram\n rect %s\n A->>B: x\n end"
                      "C4Context\n Person(a, \"a\")\n UpdateElementStyle(a, $bgColor=\"%s\")"))
    (should (equal (test-failure "mermaid" (format template "urvar(--n)l(s.svg#g)"))
                   test-outside-reference))))

(deftest a-diagram-may-point-at-its-own-gradients-and-quote-an-address
  (let ((svg (test-svg "mermaid" "sankey-beta\nurl(s.svg#g),a\\z,1"
                       '(:idPrefix "p" :config (:sankey (:linkColor "gradient"))))))
    (should (string-search "fill=\"url(#p-" svg))
    (should (string-search ">url(s.svg#g)" svg))))

(deftest characters-that-xml-forbids-are-replaced-in-a-theme
  (let ((svg (test-svg "mermaid" test-diagram
                       '(:theme (:--pele-fg "a\1" :--pele-bg "b\2") :transparentBackground :false))))
    (should (string-search "fill=\"a\uFFFD\"" svg))
    (test-draw svg)))

(deftest a-syntax-error-says-where
  (let-alist (alist-get 'error (test-result "mermaid" "flowchart LR\n  A --> --> B"))
    (should (equal (list .code .type .line) '("syntax" "flowchart" 2)))
    (should (> .column 0))
    (should (string-search "A --> --> B" .snippet))))

(deftest bad-requests-fail-and-leave-the-next-unaffected
  (let ((before (test-json "mermaid" test-diagram)))
    (pcase-dolist (`(,source ,options ,code ,message)
                   `(("no such diagram" nil "unsupported-diagram")
                     (,(concat test-diagram (make-string 50000 ?\s)) (:limit 100000) "limit")
                     (,test-diagram "{" "render")
                     (,test-diagram "null" "render")
                     (,test-diagram (:fontSize 5000) "limit" "Diagram is nested too deeply.")
                     (,test-diagram (:scale 1e308) "render" "Invalid image size")
                     (,test-diagram (:padding "wide") "render" "Invalid image size")
                     (,test-diagram (:theme (:--pele-fg "var(")) "render"
                                    "Unclosed CSS variable in generated SVG")))
      (let ((failure (test-failure "mermaid" source options)))
        (should (equal failure (list code (or message (cadr failure))))))
      (should (equal (test-json "mermaid" test-diagram) before)))))

(defconst emacs-brings-pango (string-match-p "CAIRO\\|GTK\\|RSVG" system-configuration-features))

(deftest without-pango-widths-are-estimated
  (skip-unless (not emacs-brings-pango))
  (let ((libraries (make-temp-file "libraries" t))
        (estimated (test-json "mermaid" test-diagram '(:measureText :false))))
    (should (string-suffix-p "\"textMeasurement\":\"estimate\"}" estimated))
    (make-empty-file (expand-file-name "libpangoft2-1.0.so.0" libraries))
    (unwind-protect
        (should (equal (test-in-new-emacs '(list (test-json "mermaid" test-diagram)
                                                 (plist-get (ozun-md--native-info) :text-backend))
                                          (concat "LD_LIBRARY_PATH=" libraries))
                       (list 0 (prin1-to-string (list estimated "pango-dlopen")) "")))
      (delete-directory libraries t))))

;; A graphical Emacs draws with Cairo, which does not survive two threads that use many fonts.
(deftest labels-are-measured-without-cairo
  (skip-unless (not emacs-brings-pango))
  (should (equal (test-in-new-emacs
                  '(list (alist-get 'textMeasurement (test-result "mermaid" test-diagram))
                         (with-temp-buffer
                           (call-process "cat" nil t nil (format "/proc/%d/maps" (emacs-pid)))
                           (cl-loop for library in '("libpango" "libcairo")
                                    when (string-search library (buffer-string)) collect library))))
                 '(0 "(\"native\" (\"libpango\"))" ""))))

;; Under this root Fontconfig finds the fonts and none of the system's rules, so only the fallback
;; configuration says what the generic families are.
(deftest without-a-font-configuration-the-dejavu-fonts-are-used
  (let ((root (make-temp-file "root" t))
        (source "flowchart LR\n A[\"Will it fit?\"] --> B[\"<code>fill_list(i, j);</code>\"]"))
    (make-directory (expand-file-name "usr/share" root) t)
    (make-symbolic-link "/usr/share/fonts" (expand-file-name "usr/share/fonts" root))
    (unwind-protect
        (should (equal (cadr (test-in-new-emacs `(alist-get 'width (test-result "mermaid" ,source))
                                                (concat "FONTCONFIG_SYSROOT=" root)))
                       (prin1-to-string
                        (alist-get 'width (test-result "mermaid" source
                                                       '(:fontFamily "DejaVu Sans"
                                                         :fontFamilyMono "DejaVu Sans Mono"))))))
      (delete-directory root t))))
